#!/usr/bin/env bash
# De-identifies a generated claim interchange with Write and, in the same run, rewrites the
# same file with tr and copies it with cat; prints the throughput and the peak memory of
# each, and the median ratios of Write to tr and to cat, for each layout of the claims:
# plain (a line break after every terminator), crlf, indented (two spaces before every line
# after the first) and every-other (a tab before every other line). Builds nothing: build
# claimgen and write_once first.
#   [PAIRS=3] [LAYOUTS="plain crlf indented every-other"] write_bench.sh BUILD_DIR [BYTES]
#   (BYTES defaults to 1 GiB)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: write_bench.sh BUILD_DIR [BYTES]" >&2; exit 2; }
claimgen=$1/tools/claimgen/claimgen
write_once=$1/bench/write_once
bytes=${2:-1073741824}
for tool in "$claimgen" "$write_once"; do
  [ -x "$tool" ] || { echo "write_bench: $tool is missing; build it first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "write_bench: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/write_bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
in=$tmp/claims.x12
# The claims as generated, the input laid out and one output at a time, with room to spare.
need_kb=$((bytes / 1024 * 3 + 1024 * 1024))
free_kb=$(df -Pk "$tmp" | awk 'NR == 2 {print $4}')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "write_bench: needs $((need_kb / 1024)) MB free in $tmp, has $((free_kb / 1024)) MB" >&2
  exit 1
fi

# measure COMMAND...: runs COMMAND with the input on stdin (its stdout goes to $tmp/out) and
# leaves its seconds, throughput and peak memory in secs, mbps and peak_mb. What earlier runs
# left to be written to disk is written first, so that no run is held back by another's.
measure() {
  local status=0 kb
  sync
  /usr/bin/time -f '%e %M' -o "$tmp/time" "$@" <"$in" >"$tmp/out" || status=$?
  [ "$status" -eq 0 ] || return "$status"
  read -r secs kb <"$tmp/time"
  mbps=$(awk -v b="$size" -v s="$secs" 'BEGIN { printf "%.0f", b / 1e6 / (s > 0 ? s : 0.01) }')
  peak_mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
}
# row NAME OUTPUT: prints the figures of the last measure and the size of OUTPUT, then removes it.
row() {
  printf '%-6s %5s %9s %9s %12s %14s\n' "$1" "$round" "$secs" "$mbps" "$peak_mb" "$(stat -c %s "$2")"
  rm -f "$2"
}

# layout NAME: writes the claims in that layout to $in and reads them into the page cache, so
# that no run pays for reading the disk alone.
layout() {
  local raw=$tmp/raw.x12
  rm -f "$in"  # claimgen replaces nothing
  case $1 in
    plain) "$claimgen" "$in" --size "$bytes" ;;
    crlf) "$claimgen" "$in" --size "$bytes" --line-break crlf ;;
    indented) "$claimgen" "$raw" --size "$bytes" && awk 'NR > 1 { printf "  " } { print }' "$raw" >"$in" ;;
    every-other) "$claimgen" "$raw" --size "$bytes" && awk 'NR % 2 == 0 { printf "\t" } { print }' "$raw" >"$in" ;;
    *) echo "write_bench: unknown layout $1" >&2; exit 2 ;;
  esac
  rm -f "$raw"
  size=$(stat -c %s "$in")
  cat "$in" >/dev/null
}

# The machine is shared, so its load drifts during a run: cat, tr and Write take turns on the
# same file, PAIRS times, and the ratios are the medians of each round's.
pairs=${PAIRS:-3}
source "$(dirname "$0")/median.sh"
for name in ${LAYOUTS:-plain crlf indented every-other}; do
  layout "$name"
  echo "layout: $name"
  printf '%-6s %5s %9s %9s %12s %14s\n' tool round seconds MB/s "peak RSS MB" "output bytes"
  : >"$tmp/ratios"
  for round in $(seq 1 "$pairs"); do
    measure cat
    row cat "$tmp/out"
    cat_mbps=$mbps

    measure tr 'A-Za-z0-9' 'B-ZAb-za1-90'
    row tr "$tmp/out"
    tr_mbps=$mbps

    measure "$write_once" "$in" || {
      echo "write_bench: Write failed: $(cat "$tmp/out")" >&2
      exit 1
    }
    IFS=$'\t' read -r write_out write_count _ <"$tmp/out"
    row Write "$write_out"
    echo "$mbps $tr_mbps $cat_mbps" >>"$tmp/ratios"
  done
  tr_ratio=$(awk '{ printf "%.3f\n", $1 / $2 }' "$tmp/ratios" | sort_median)
  cat_ratio=$(awk '{ printf "%.3f\n", $1 / $3 }' "$tmp/ratios" | sort_median)
  echo "input: $size bytes, $write_count segments, $pairs rounds"
  echo "median Write / tr: $tr_ratio   median Write / cat: $cat_ratio"
  echo
done
