#!/usr/bin/env bash
# The Debian package, tried as a user would: deb_test.sh BUILD_DIR
# Builds it from BUILD_DIR (scripts/package-deb.sh), has lintian and desktop-file-validate
# check it, installs it into this machine with apt-get, has hardening-check look at its
# programs, runs the installed programs and the cluster driver, reads their manual pages,
# completes a command line in bash and zsh, and asks the MIME database about a file without
# an extension; then purges it and checks that nothing of it is left. Needs root, or sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(realpath -m "$1")
say() { echo "deb: $*"; }
fail() { echo "deb: FAIL: $*" >&2; exit 1; }
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if dpkg-query -W -f='${Status}' norvale-quillmark 2>/dev/null | grep -q 'ok installed'; then
  fail "norvale-quillmark is installed on this machine already; the test installs and purges it, so remove it first"
fi

bash "$root/scripts/package-deb.sh" "$dir"
deb=$(ls "$dir"/norvale-quillmark_*.deb)
# No error and no warning; the informational tags it keeps are named in the README.
lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings in $deb"
say "lintian: no error, no warning"

work=$(mktemp -d)
purge() { DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -qq norvale-quillmark >"$work/apt.log" 2>&1; }
program=
# A test that fails half-way still ends the window program and takes the package away again.
trap '[ -z "$program" ] || kill -KILL $program 2>/dev/null; purge || true; rm -rf "$work"' EXIT
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install $deb failed"; }
dpkg-query -L norvale-quillmark | sort >"$work/files"
say "installed $(dpkg-query -W -f='${Version}' norvale-quillmark): $(grep -c '' "$work/files") paths"
desktop-file-validate /usr/share/applications/norvale-quillmark.desktop || fail "desktop-file-validate failed"
# The package's triggers registered the type and the program for it, as a file manager reads them.
grep -q '^application/edi-x12=.*norvale-quillmark.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "the desktop database does not offer the program for application/edi-x12"
grep -q ':application/edi-x12:\*\.837$' /usr/share/mime/globs2 || fail "the MIME database has no application/edi-x12"
say "desktop entry valid; .837 files are application/edi-x12, opened with norvale-quillmark"

# A file without an extension is known by its ISA header.
cp "$root/tests/package/claims.x12" "$work/claims"
type=$(gio info -a standard::content-type "$work/claims" | sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/edi-x12 ] || fail "an X12 file without an extension is $type, not application/edi-x12"
say "an X12 file without an extension is application/edi-x12"

# Debian's hardening, as dpkg-buildflags gives it in Debian 12, which adds no control flow
# protection (stack clash protection, which it does not add either, hardening-check only notes).
for binary in /usr/bin/x12-deidentify /usr/bin/norvale-quillmark; do
  hardening-check --nocfprotection "$binary" >"$work/hardening" ||
    { cat "$work/hardening"; fail "hardening-check finds $binary unhardened"; }
done
say "hardening-check: PIE, stack protector, FORTIFY, relro and immediate binding in both programs"

for page in x12-deidentify norvale-quillmark x12-deidentify-cluster; do
  shown=$(man "$page" 2>/dev/null) || fail "man $page shows no page"
  for section in NAME SYNOPSIS OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$shown" || fail "man $page has no section $section"
  done
done
man x12-deidentify 2>/dev/null | grep -q -- '--recursive' || fail "the manual page of x12-deidentify lists no option"
say "man x12-deidentify, norvale-quillmark, x12-deidentify-cluster: the pages, with every section"

# Completion as a user's shells find it: bash-completion's loader in an interactive bash, and
# zsh's compinit, each from where the package put it.
offered=$(cd "$work" && HOME=$work bash --norc -i 2>/dev/null <<'EOF'
source /usr/share/bash-completion/bash_completion
_completion_loader x12-deidentify
COMP_WORDS=(x12-deidentify --profile "") COMP_CWORD=2 COMP_LINE='x12-deidentify --profile ' COMP_POINT=25
"$(complete -p x12-deidentify | sed -E 's/.* -F ([^ ]+) .*/\1/')" x12-deidentify "" --profile
echo "${COMPREPLY[*]}"
EOF
)
[ "$offered" = "as-specified safe-harbor" ] || fail "bash completes '--profile ' with '$offered'"
registered=$(HOME=$work zsh -f -c "autoload -U compinit; compinit -u -d '$work/zcompdump'; print -r -- \${_comps[x12-deidentify]}")
[ "$registered" = _x12-deidentify ] || fail "zsh's compinit finds no completion for x12-deidentify"
say "bash completes the profiles; zsh has _x12-deidentify"

# Both programs from PATH, each on a file of its own.
mkdir "$work/cli" "$work/window"
input=$root/tests/package/claims.x12
cp "$input" "$work/cli/claims.x12"
cp "$input" "$work/window/claims.x12"
# A whole de-identified copy of claims.x12 in FOLDER, within 20 s.
check_copy() {
  local copy=
  for _ in $(seq 200); do
    copy=$(find "$1" -name 'claims?*.x12' | head -1)
    [ -n "$copy" ] && [ "$(stat -c %s "$copy")" -eq "$(stat -c %s "$input")" ] && break
    sleep 0.1
  done
  [ -n "$copy" ] && [ "$(stat -c %s "$copy")" -eq "$(stat -c %s "$input")" ] || fail "$2 made no whole copy"
  ! cmp -s "$copy" "$input" || fail "$2 copied claims.x12 unchanged"
  say "$2 wrote $(basename "$copy")"
}
[ "$(command -v x12-deidentify)" = /usr/bin/x12-deidentify ] || fail "x12-deidentify is not /usr/bin/x12-deidentify"
x12-deidentify -q "$work/cli/claims.x12" >/dev/null || fail "x12-deidentify failed"
check_copy "$work/cli" x12-deidentify
QT_QPA_PLATFORM=offscreen norvale-quillmark "$work/window/claims.x12" >"$work/window.log" 2>&1 &
program=$!
check_copy "$work/window" norvale-quillmark
kill -TERM $program
timeout 30 tail --pid=$program -f /dev/null || fail "norvale-quillmark still runs 30 s after SIGTERM"
status=0
wait $program || status=$?
program=
[ $status -eq 0 ] || { cat "$work/window.log"; fail "norvale-quillmark ended with status $status on SIGTERM"; }
say "norvale-quillmark closed on SIGTERM with status 0"

# The cluster driver from PATH, on a local cluster of one worker, with Dask as recommended.
dpkg-query -W -f='${Recommends}' norvale-quillmark | grep -qw python3-distributed ||
  fail "the package does not recommend python3-distributed"
mkdir "$work/cluster"
cp "$input" "$work/cluster/claims.x12"
[ "$(command -v x12-deidentify-cluster)" = /usr/bin/x12-deidentify-cluster ] ||
  fail "x12-deidentify-cluster is not /usr/bin/x12-deidentify-cluster"
(cd "$work" && timeout 120 x12-deidentify-cluster --workers 1 --report "$work/report.json" "$work/cluster/claims.x12") \
  >"$work/cluster.log" 2>&1 || { cat "$work/cluster.log"; fail "x12-deidentify-cluster failed"; }
check_copy "$work/cluster" x12-deidentify-cluster

purge || { cat "$work/apt.log"; fail "apt-get purge failed"; }
left=$(while read -r path; do [ -d "$path" ] || [ ! -e "$path" ] || echo "$path"; done <"$work/files")
[ -z "$left" ] || fail "files left after the purge: $left"
! grep -qa 'application/edi-x12' /usr/share/mime/globs2 /usr/share/mime/magic /usr/share/applications/mimeinfo.cache ||
  fail "application/edi-x12 still registered after the purge"
say "purged: none of its files left, the type and the program unregistered"
say PASS
