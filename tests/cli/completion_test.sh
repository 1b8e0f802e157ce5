#!/usr/bin/env bash
# The shell completions of x12-deidentify, as an interactive bash with bash-completion uses
# them: completion_test.sh PROGRAM BASH_COMPLETION ZSH_COMPLETION
# In `bash -i`, the completion is loaded by bash-completion's own loader from the user's
# completion folder, as on the first Tab, and asked for what a Tab after each line offers.
# Its options must be the program's own (those --help lists), its profiles ones the program
# takes. The zsh one is tried in an interactive zsh on a pseudo-terminal (zsh/zpty): Tab after
# a line, and the list it shows.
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

# zsh: Tab typed into an interactive zsh whose fpath holds the completion, and what it lists.
mkdir "$work/zsh"
cp "$zsh_completion" "$work/zsh/"
cat >"$work/type.zsh" <<'EOF'
zmodload zsh/zpty
zpty z "HOME=$WORK TERM=dumb zsh -f -i"
zpty -w z "PS1='> '; fpath=($WORK/zsh \$fpath); autoload -U compinit; compinit -u -d $WORK/zcompdump; cd $WORK/run"
# What the terminal shows until it has shown nothing for half a second.
shown() {
  local chunk all=
  while :; do
    sleep 0.5
    zpty -r -t z chunk || break
    all+=$chunk
    while zpty -r -t z chunk; do all+=$chunk; done
  done
  print -r -- "${all//$'\r'/}"
}
shown >/dev/null
for line in "$@"; do
  zpty -w -n z "$line"$'\t'
  print -r -- "== $line"
  shown
  zpty -w -n z $'\C-u'
  shown >/dev/null
done
zpty -d z
EOF
WORK=$work timeout 60 zsh -f "$work/type.zsh" 'x12-deidentify --profile ' 'x12-deidentify -o ' 'x12-deidentify --no-da' \
  >"$work/zsh-shown" 2>&1 || { cat "$work/zsh-shown"; fail "zsh on a pseudo-terminal failed"; }
zsh_shown() { awk -v l="== $1" '$0 == l { on = 1; next } /^== / { on = 0 } on' "$work/zsh-shown"; }
zsh_shown 'x12-deidentify --profile ' | grep -qx 'as-specified  *safe-harbor' ||
  fail "zsh lists no profiles after '--profile ': $(zsh_shown 'x12-deidentify --profile ')"
zsh_shown 'x12-deidentify -o ' | grep -qx 'copies/  *inbox/' ||
  fail "zsh lists no folders alone after '-o ': $(zsh_shown 'x12-deidentify -o ')"
zsh_shown 'x12-deidentify --no-da' | grep -qF 'x12-deidentify --no-date ' ||
  fail "zsh does not complete --no-da to --no-date: $(zsh_shown 'x12-deidentify --no-da')"
echo "completion: zsh lists the profiles and the folders, and completes an option"
echo "completion: PASS"
