#!/usr/bin/env bash
# Runs x12-deidentify over a folder of generated claim interchanges (64 of 16 MiB by default)
# with one job and with two, and cat over the same files; prints the throughput of each and
# the median speed-up of two jobs over one. Builds nothing: build claimgen and x12-deidentify
# first.
#   [PAIRS=3] cli_bench.sh BUILD_DIR [FILES] [BYTES]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: cli_bench.sh BUILD_DIR [FILES] [BYTES]" >&2; exit 2; }
claimgen=$1/tools/claimgen/claimgen
program=$1/edi/prod/cli/x12-deidentify
files=${2:-64}
bytes=${3:-16777216}
for tool in "$claimgen" "$program"; do
  [ -x "$tool" ] || { echo "cli_bench: $tool is missing; build it first" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/cli_bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# The inputs and one run's copies, with room to spare.
need_kb=$((files * bytes / 1024 * 2 + 1024 * 1024))
free_kb=$(df -Pk "$tmp" | awk 'NR == 2 {print $4}')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "cli_bench: needs $((need_kb / 1024)) MB free in $tmp, has $((free_kb / 1024)) MB" >&2
  exit 1
fi

mkdir "$tmp/in" "$tmp/out"
for i in $(seq -w 1 "$files"); do
  "$claimgen" "$tmp/in/claims$i.x12" --size "$bytes"
done
total=$(cat "$tmp"/in/* | wc -c)
cat "$tmp"/in/* >/dev/null  # into the page cache, so that no run pays for reading the disk alone

# measure NAME COMMAND...: runs COMMAND, prints its seconds and throughput, and leaves the
# throughput in mbps. The copies are removed after each run. What earlier runs left to be
# written to disk is written first: a run that starts with hundreds of megabytes waiting is
# held back by the system's writing, which made one job look slower than two by half.
measure() {
  local name=$1 start end secs
  shift
  sync
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  secs=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
  mbps=$(awk -v b="$total" -v s="$secs" 'BEGIN { printf "%.0f", b / 1e6 / (s > 0 ? s : 0.01) }')
  printf '%-22s %5s %9s %9s\n' "$name" "$round" "$secs" "$mbps"
  rm -rf "${tmp:?}/out/"*
}

echo "$files files, $total bytes; $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %5s %9s %9s\n' run round seconds MB/s
# The machine is shared, so its load drifts during a run: the three take turns, PAIRS times,
# and the speed-up is the median of each round's.
: >"$tmp/speed-ups"
for round in $(seq 1 "${PAIRS:-3}"); do
  measure cat cat "$tmp"/in/*
  measure "x12-deidentify -j 1" "$program" -q -j 1 -r -o "$tmp/out" "$tmp/in"
  one=$mbps
  measure "x12-deidentify -j 2" "$program" -q -j 2 -r -o "$tmp/out" "$tmp/in"
  awk -v a="$one" -v b="$mbps" 'BEGIN { printf "%.3f\n", b / a }' >>"$tmp/speed-ups"
done
echo
source "$(dirname "$0")/median.sh"
echo "median speed-up of -j 2 over -j 1: $(sort_median <"$tmp/speed-ups")"
