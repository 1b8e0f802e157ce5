#!/usr/bin/env bash
# Ctrl+C typed at the console of x12-deidentify.exe under Wine. The first: the running file is
# cancelled and leaves no copy, what finished is reported, no file starts after it, and the
# status is 130. A filter left waiting for input that does not come ends at the first as
# well. Wine gives a program a console only on a terminal, and delivers no console event sent
# from another program; so the program runs on a pseudo-terminal made by script(1), and the
# Ctrl+C is typed into it, which Wine turns into the console's event.
# console_interrupt_test.sh PROGRAM CLAIMGEN, with the Wine environment of scripts/wine-env.sh.
set -euo pipefail
# A Ctrl+C typed before Wine has the terminal in raw mode is also the terminal's SIGINT, to the
# shell that script(1) starts as well. bash waits for the program and goes on when it exits of
# its own accord; dash, /bin/sh where SHELL is unset, dies at once and records no status.
export SHELL=/bin/bash
program=$1
claimgen=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
wine "$claimgen" a.x12 --size 3000
wine "$claimgen" big.x12 --size 64000000
wine "$claimgen" c.x12 --size 3000

# The keyboard: waits until the big file's copy is well under way, and long before it could
# be done, types Ctrl+C, and stays until the program has ended, so that the terminal is not
# closed under it.
keyboard() {
  for _ in $(seq 3000); do
    [ "$(stat -c %s .big_2.x12.partial 2>/dev/null || echo 0)" -ge 1000000 ] && break
    sleep 0.01
  done
  printf '\003'
  for _ in $(seq 3000); do
    [ -e status ] && break
    sleep 0.01
  done
}
# Bounded, and then judged by what it left.
keyboard | timeout 60 script -qec "wine '$program' --no-date --no-time -j 1 a.x12 big.x12 c.x12 >out 2>err; echo \$? >status" /dev/null >/dev/null || true

# A filter waiting for input from the console, where none comes: the first Ctrl+C ends it.
# It comes when the program has long been started: a Ctrl+C before its handler is in place
# would end it with the system's own status.
keyboard() {
  sleep 3
  printf '\003'
  for _ in $(seq 1000); do
    [ -e status ] && break
    sleep 0.01
  done
}
mkdir filter
(cd filter && keyboard | timeout 30 script -qec "wine '$program' - >out 2>err; echo \$? >status" /dev/null >/dev/null || true)

fail=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got $(printf %q "$2"), want $(printf %q "$3")"
    fail=1
  fi
}
check status "$(cat status 2>/dev/null)" 130
check "standard output" "$(cut -f1 out)" a_1.x12
check "standard error" "$(cat err)" "x12-deidentify: big.x12: deidentify: cancelled
x12-deidentify: interrupted; 1 of 3 files not started"
# The cancelled copy leaves nothing, its partial file included.
check "files left" "$(ls -A | grep x12 | tr '\n' ' ')" "a.x12 a_1.x12 big.x12 c.x12 "
check "filter's status after the first Ctrl+C" "$(cat filter/status 2>/dev/null)" 130
check "filter's error" "$(cat filter/err)" "x12-deidentify: -: deidentify: cancelled"
check "filter's output" "$(cat filter/out)" ""
[ $fail = 0 ] && echo "console interrupt: passed"
exit $fail
