#!/usr/bin/env bash
# Runs x12-deidentify over a folder of generated claim interchanges (64 of 16 MiB by default)
# with one job and with two, and cat over the same files; prints the throughput of each and
# the speed-up of two jobs over one. Builds nothing: build claimgen and x12-deidentify first.
#   cli_bench.sh BUILD_DIR [FILES] [BYTES]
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
# throughput in mbps. The copies are removed after each run.
measure() {
  local name=$1 start end secs
  shift
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  secs=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
  mbps=$(awk -v b="$total" -v s="$secs" 'BEGIN { printf "%.0f", b / 1e6 / (s > 0 ? s : 0.01) }')
  printf '%-22s %9s %9s\n' "$name" "$secs" "$mbps"
  rm -rf "${tmp:?}/out/"*
}

echo "$files files, $total bytes; $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %9s %9s\n' run seconds MB/s
measure cat cat "$tmp"/in/*
measure "x12-deidentify -j 1" "$program" -q -j 1 -r -o "$tmp/out" "$tmp/in"
one=$mbps
measure "x12-deidentify -j 2" "$program" -q -j 2 -r -o "$tmp/out" "$tmp/in"
two=$mbps
echo
awk -v a="$one" -v b="$two" 'BEGIN { printf "speed-up of -j 2 over -j 1: %.2f\n", b / a }'
