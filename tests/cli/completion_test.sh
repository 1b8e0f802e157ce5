#!/usr/bin/env bash
# The shell completions of x12-deidentify, as an interactive bash with bash-completion uses
# them: completion_test.sh PROGRAM BASH_COMPLETION ZSH_COMPLETION
# In `bash -i`, the completion is loaded by bash-completion's own loader from the user's
# completion folder, as on the first Tab, and asked for what a Tab after each line offers.
# Its options must be the program's own (those --help lists), its profiles ones the program
# takes. The zsh one must load in zsh's completion system under the program's name.
set -euo pipefail
program=$(realpath "$1")
bash_completion=$(realpath "$2")
zsh_completion=$(realpath "$3")
fail() { echo "completion: FAIL: $*" >&2; exit 1; }
[ -f /usr/share/bash-completion/bash_completion ] ||
  fail "bash-completion is not installed (scripts/install-deps.sh installs it)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/bash-completion/completions" "$work/run/inbox" "$work/run/copies"
cp "$bash_completion" "$work/data/bash-completion/completions/x12-deidentify"
touch "$work/run/claims.x12" "$work/run/claims.837" "$work/run/notes.txt"

# What a Tab at the end of each line offers, one candidate a line, after a line "== LINE".
lines=(
  'x12-deidentify --pro'
  'x12-deidentify --profile '
  'x12-deidentify --profile=s'
  'x12-deidentify --profile safe-harbor cl'
  'x12-deidentify -o '
  'x12-deidentify --key '
  'x12-deidentify -r -- --'
  'x12-deidentify -'
)
{
  echo 'cd "$RUN"'
  for line in "${lines[@]}"; do
    printf 'ask %q\n' "$line"
  done
  echo exit
} >"$work/asks"
cat >"$work/rc" <<'EOF'
source /usr/share/bash-completion/bash_completion
# Words as bash splits the line for completion: at blanks, and around the = of COMP_WORDBREAKS.
ask() {
  local line=$1 word
  COMP_WORDS=()
  for word in $line; do
    while [[ $word == *=* ]]; do
      COMP_WORDS+=("${word%%=*}" "=")
      word=${word#*=}
    done
    COMP_WORDS+=("$word")
  done
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  # As on the first Tab: the loader finds the completion by the command's name.
  complete -p x12-deidentify >/dev/null 2>&1 || _completion_loader x12-deidentify
  local function
  function=$(complete -p x12-deidentify | sed -E 's/.* -F ([^ ]+) .*/\1/')
  "$function" x12-deidentify "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  echo "== $line"
  ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort
}
EOF
XDG_DATA_HOME=$work/data RUN=$work/run HOME=$work bash --rcfile "$work/rc" -i <"$work/asks" >"$work/offered" 2>"$work/err" ||
  { cat "$work/err"; fail "bash -i failed"; }

# offered LINE: what the Tab after LINE offered, on one line.
offered() { awk -v l="== $1" '$0 == l { on = 1; next } /^== / { on = 0 } on' "$work/offered" | tr '\n' ' '; }
check() {
  local got
  got=$(offered "$1")
  [ "$got" = "$2" ] || fail "after '$1' a Tab offers '$got', not '$2'"
}
check 'x12-deidentify --pro' '--profile '
check 'x12-deidentify --profile ' 'as-specified safe-harbor '
check 'x12-deidentify --profile=s' 'safe-harbor '
check 'x12-deidentify --profile safe-harbor cl' 'claims.837 claims.x12 '
check 'x12-deidentify -o ' 'copies inbox '
check 'x12-deidentify --key ' 'claims.837 claims.x12 copies inbox notes.txt '
check 'x12-deidentify -r -- --' ''

# Every option --help lists, and no other.
want=$("$program" --help | sed -nE 's/^  (-[^ ]+).*/\1/p' | tr ',' '\n' | sort | tr '\n' ' ')
got=$(offered 'x12-deidentify -' | tr ' ' '\n' | sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "the options offered, $got, are not those --help lists, $want"
# Each profile offered is one the program takes: refused, it would exit 2 before reading.
for profile in $(offered 'x12-deidentify --profile '); do
  status=0
  "$program" --profile "$profile" - </dev/null 2>/dev/null || status=$?
  [ "$status" -eq 1 ] || fail "the program does not take the profile $profile offered (status $status)"
done
echo "completion: bash offers the options, profiles, folders and files"

# zsh: the function is found under the program's name once its folder is on fpath.
if command -v zsh >/dev/null; then
  mkdir "$work/zsh"
  cp "$zsh_completion" "$work/zsh/"
  registered=$(HOME=$work zsh -f -c "fpath=('$work/zsh' \$fpath); autoload -U compinit; compinit -u -d '$work/zcompdump'
    print -r -- \${_comps[x12-deidentify]}")
  [ "$registered" = _x12-deidentify ] || fail "zsh's compinit does not take _x12-deidentify for x12-deidentify"
  echo "completion: zsh registers _x12-deidentify"
fi
echo "completion: PASS"
