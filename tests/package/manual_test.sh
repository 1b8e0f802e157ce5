#!/usr/bin/env bash
# A manual page, read as man shows it: manual_test.sh PAGE COMMAND...
# groff finds nothing to warn of in it; it has the sections a reader looks for; and it names
# every option that COMMAND (the program asked for its help) lists, so that the page, written
# by hand, cannot fall behind the program.
set -euo pipefail
page=$1
shift
fail() { echo "manual: FAIL: $(basename "$page"): $*" >&2; exit 1; }

warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"

shown=$(MANWIDTH=200 man -l "$page" 2>/dev/null) || fail "man -l shows nothing"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$shown" || fail "no section $section"
done

# The options of the help's option lines: the column before the description, in the forms of
# CLI11 (-r,--recursive), argparse (-o DIR, --output-dir DIR) and Qt (-h, --help).
options=$("$@" --help | sed -nE 's/^  +(-[^ ].*)$/\1/p' | sed -E 's/  .*//' | tr ', ' '\n\n' | grep -E '^--?[a-z]' |
  sed 's/=.*//' | sort -u)
[ -n "$options" ] || fail "$* --help lists no option"
for option in $options; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$shown" || fail "the page does not name $option"
done
echo "manual: $(basename "$page"): every section, and the $(wc -w <<<"$options") options of --help"
