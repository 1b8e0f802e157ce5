#!/usr/bin/env bash
# x12-deidentify against cp on many small files, side by side in one run: FILES generated files
# of 4 KB in 8 folders (10 000 by default), -r -j 1 against cp -r, and -r -j 8 against eight
# cp -r at once, one per folder; with a second build folder, its program takes its turn in
# each round too, so that a change is seen before and after on the same machine.
# The runs take turns, ROUNDS times, and each ratio is the median of the rounds' ratios (the
# copy's speed over cp's); every run writes into an empty folder and what earlier runs left
# to disk is written out first. Builds nothing: build claimgen and x12-deidentify first.
#   [ROUNDS=5] [FILES=10000] copy_bench.sh BUILD_DIR [OTHER_BUILD_DIR]
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: copy_bench.sh BUILD_DIR [OTHER_BUILD_DIR]" >&2; exit 2; }
claimgen=$1/tools/claimgen/claimgen
programs=("$1/edi/prod/cli/x12-deidentify")
[ $# -eq 2 ] && programs+=("$2/edi/prod/cli/x12-deidentify")
for tool in "$claimgen" "${programs[@]}"; do
  [ -x "$tool" ] || { echo "copy_bench: $tool is missing; build it first" >&2; exit 1; }
done
source "$(dirname "$0")/median.sh"
files=${FILES:-10000}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/copy_bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/in" "$tmp/out"
for i in $(seq 1 100); do "$claimgen" "$tmp/seed$i.x12" --size 4096; done
python3 - "$tmp" "$files" <<'EOF2'
import os, shutil, sys
tmp, per_part = sys.argv[1], int(sys.argv[2]) // 8
for part in range(1, 9):
    os.mkdir(f"{tmp}/in/part{part}")
    for n in range(per_part):
        shutil.copyfile(f"{tmp}/seed{(part * per_part + n) % 100 + 1}.x12", f"{tmp}/in/part{part}/c{n:06}.x12")
EOF2
find "$tmp/in" -type f -exec cat {} + >/dev/null  # into the page cache

# run COMMAND...: the seconds COMMAND takes.
run() {
  local start end
  sync
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  rm -rf "${tmp:?}/out/"*
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
eight_cp() {
  local pids=()
  for part in "$tmp"/in/part*; do
    cp -r "$part" "$tmp/out/" &
    pids+=($!)
  done
  wait "${pids[@]}"
}

echo "$(nproc) cores, $((files / 8 * 8)) files; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$tmp/ratios"
for round in $(seq 1 "${ROUNDS:-5}"); do
  cp1=$(run cp -r "$tmp/in" "$tmp/out/")
  cp8=$(run eight_cp)
  line="$round  cp -r $cp1  8 x cp -r $cp8"
  for k in "${!programs[@]}"; do
    j1=$(run "${programs[$k]}" -q -j 1 -r -o "$tmp/out" "$tmp/in")
    j8=$(run "${programs[$k]}" -q -j 8 -r -o "$tmp/out" "$tmp/in")
    line+="  build $((k + 1)): -j 1 $j1  -j 8 $j8"
    awk -v k=$((k + 1)) -v j1="$j1" -v cp1="$cp1" -v j8="$j8" -v cp8="$cp8" \
      'BEGIN { printf "build%d-j1 %.3f\nbuild%d-j8 %.3f\n", k, cp1 / j1, k, cp8 / j8 }' >>"$tmp/ratios"
  done
  echo "$line"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "medians of ${ROUNDS:-5} rounds (-j 1 over cp -r, -j 8 over eight cp -r at once; build 1 is $1)"
print_medians "$tmp/ratios" 10
