#!/usr/bin/env bash
# Counts the instructions the pass spends per input byte, a figure that does not depend on
# the machine's load, for each layout of the same claims: callgrind.sh BUILD_DIR [BYTES [RULES]]
# (default 10000000 bytes under the default rules; RULES as-specified, counted, safe-harbor,
# keyed or keyed-dates, as pass_once takes). Builds nothing: build the pass_once target first.
# Only instructions inside the pass (and what it calls) are collected, so generating the
# interchange is not counted; nor are the in-memory source's and sink's copies, which stand in
# for the system's reads and writes. Callgrind counts every byte of a rep movsb as an
# instruction, so memcpy is made to copy with its vector loop, whose count is near its cost.
# Where they go is shown for the plain layout.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: callgrind.sh BUILD_DIR [BYTES [RULES]]" >&2; exit 2; }
once=$1/bench/pass_once
bytes=${2:-10000000}
rules=${3:-as-specified}
[ -x "$once" ] || { echo "callgrind: $once is missing; build the pass_once target" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-12s %12s %16s %10s\n' layout "input bytes" instructions "per byte"
for shape in plain crlf indented every-other; do
  GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=4294967295 \
    valgrind --tool=callgrind --callgrind-out-file="$tmp/$shape.out" \
    --toggle-collect='edi::deidentify::deidentify(*' \
    --toggle-collect='edi::testkit::MemorySource::Read(*' --toggle-collect='edi::bench::NullSink::Write(*' \
    "$once" "$bytes" "$shape" "$rules" >"$tmp/$shape.txt" 2>"$tmp/valgrind.txt" || {
    cat "$tmp/valgrind.txt" >&2
    exit 1
  }
  size=$(awk '{print $2}' "$tmp/$shape.txt")
  ir=$(awk '/^totals:/ {print $2}' "$tmp/$shape.out")
  awk -v s="$shape" -v ir="$ir" -v size="$size" 'BEGIN { printf "%-12s %12d %16d %10.2f\n", s, size, ir, ir / size }'
done
echo
echo "where they go, plain (self cost per function):"
callgrind_annotate --auto=no --threshold=99 "$tmp/plain.out" | sed -n '/file:function/,$p' | sed -n '3,25p'
