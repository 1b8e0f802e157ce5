#!/usr/bin/env bash
# Reports and errors written to a console reach it as UTF-16, so that a name beyond ASCII
# shows whatever the console's code page; bytes would go through that code page and show
# garbled. Wine gives a program a console only on a terminal, so the program runs on a
# pseudo-terminal made by script(1), which records what the terminal was sent.
# console_text_test.sh PROGRAM CLAIMGEN, with the Wine environment of scripts/wine-env.sh.
set -euo pipefail
export SHELL=/bin/bash  # script(1) runs its command with it
program=$1
claimgen=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
wine "$claimgen" a.x12 --size 3000
mv a.x12 'Zoë.x12'  # the Linux side names it: the generator takes its arguments narrow
timeout 60 script -qec "wine '$program' --no-date --no-time -q 'Zoë.x12' 'missing-é.x12'" typescript \
  </dev/null >/dev/null || true

fail=0
for want in 'Zoë_1.x12' 'x12-deidentify: missing-é.x12: '; do
  if ! grep -qaF -- "$want" typescript; then
    echo "FAIL: the console was not sent $(printf %q "$want"); it got:"
    cat -v typescript
    fail=1
  fi
done
[ $fail = 0 ] && echo "console text: passed"
exit $fail
