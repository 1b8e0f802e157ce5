#!/usr/bin/env bash
# The cluster driver against x12-deidentify alone, and x12-deidentify against cp, side by side
# in one run, on 64 generated files of 16 MiB and on 10 000 of 4 KB (in 8 folders of 1250):
#   - the driver with N local workers (N = 4, 8) against x12-deidentify -j N;
#   - the driver on a cluster of separate processes, a `dask scheduler` and two `dask worker`
#     of 4 threads started as a user would, against x12-deidentify -j 8;
#   - the driver's start-up: a run over an empty folder, locally and against that cluster;
#   - x12-deidentify -r -j 1 against cp -r, and -j 8 against eight cp -r at once, on the small
#     files.
# The runs take turns, ROUNDS times, and each ratio is the median of the rounds' ratios; every
# run writes into an empty folder and what earlier runs left to disk is written out first.
# Builds nothing: build claimgen and x12-deidentify first.
#   [ROUNDS=3] cluster_bench.sh BUILD_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: cluster_bench.sh BUILD_DIR" >&2; exit 2; }
claimgen=$1/tools/claimgen/claimgen
program=$(realpath "$1/edi/prod/cli/x12-deidentify")
driver=$(realpath "$(dirname "$0")/../tools/cluster/x12_cluster.py")
python=/usr/bin/python3  # Debian's Dask is installed for Debian's own Python
for tool in "$claimgen" "$program"; do
  [ -x "$tool" ] || { echo "cluster_bench: $tool is missing; build it first" >&2; exit 1; }
done
source "$(dirname "$0")/median.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/cluster_bench.XXXXXX")
cluster_pids=()
cleanup() {
  for pid in "${cluster_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
need_kb=$((4 * 1024 * 1024))
free_kb=$(df -Pk "$tmp" | awk 'NR == 2 {print $4}')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "cluster_bench: needs $((need_kb / 1024)) MB free in $tmp, has $((free_kb / 1024)) MB" >&2
  exit 1
fi

mkdir "$tmp/big" "$tmp/small" "$tmp/empty" "$tmp/out"
for i in $(seq -w 1 64); do "$claimgen" "$tmp/big/claims$i.x12" --size 16777216; done
for i in $(seq 1 100); do "$claimgen" "$tmp/seed$i.x12" --size 4096; done
"$python" - "$tmp" <<'EOF'
import shutil, sys
tmp = sys.argv[1]
for part in range(1, 9):
    for n in range(1250):
        if n == 0:
            __import__("os").mkdir(f"{tmp}/small/part{part}")
        shutil.copyfile(f"{tmp}/seed{(part * 1250 + n) % 100 + 1}.x12", f"{tmp}/small/part{part}/c{n:04}.x12")
EOF
cat "$tmp"/big/* "$tmp"/small/*/* >/dev/null  # into the page cache

# The separate cluster, as a user starts it, each process in a session of its own.
export DASK_LOGGING__DISTRIBUTED=error
setsid dask scheduler --host 127.0.0.1 --port 0 --no-dashboard --scheduler-file "$tmp/scheduler.json" \
  >"$tmp/cluster.log" 2>&1 &
cluster_pids+=($!)
for _ in 1 2; do
  setsid dask worker --scheduler-file "$tmp/scheduler.json" --nthreads 4 --no-dashboard --host 127.0.0.1 \
    >>"$tmp/cluster.log" 2>&1 &
  cluster_pids+=($!)
done
address=$("$python" - "$tmp/scheduler.json" <<'EOF'
import json, os, sys, time
while not os.path.exists(sys.argv[1]):
    time.sleep(0.1)
time.sleep(0.2)
from distributed import Client
with open(sys.argv[1]) as f:
    address = json.load(f)["address"]
with Client(address) as client:
    client.wait_for_workers(2, timeout=60)
print(address)
EOF
)

# run NAME COMMAND...: the seconds COMMAND takes, kept as $NAME in this round's line.
run() {
  local name=$1 start end
  shift
  sync
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || [ $? -eq 1 ]  # a failed file is no failed run
  end=$(date +%s.%N)
  rm -rf "${tmp:?}/out/"* "$tmp/report.json"
  printf -v "$name" '%.3f' "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')"
}
drive() { "$python" "$driver" --report "$tmp/report.json" --program "$program" "$@"; }
eight_cp() {
  local pids=()
  for part in "$tmp"/small/part*; do
    cp -r "$part" "$tmp/out/" &
    pids+=($!)
  done
  wait "${pids[@]}"  # not the cluster's processes
}

echo "$(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
header="round set   j4      d4      j8      d8      ds      e4      e8      es"
: >"$tmp/ratios"
for round in $(seq 1 "${ROUNDS:-3}"); do
  for set in big small; do
    run j4 "$program" -q -j 4 -r -o "$tmp/out" "$tmp/$set"
    run d4 drive --workers 4 -r -o "$tmp/out" "$tmp/$set"
    run j8 "$program" -q -j 8 -r -o "$tmp/out" "$tmp/$set"
    run d8 drive --workers 8 -r -o "$tmp/out" "$tmp/$set"
    run ds drive --scheduler "$address" -r -o "$tmp/out" "$tmp/$set"
    run e4 drive --workers 4 -r -o "$tmp/out" "$tmp/empty"
    run e8 drive --workers 8 -r -o "$tmp/out" "$tmp/empty"
    run es drive --scheduler "$address" -r -o "$tmp/out" "$tmp/empty"
    [ "$round$set" = 1big ] && echo "$header"
    printf '%5s %-5s %s\n' "$round" "$set" "$j4 $d4 $j8 $d8 $ds $e4 $e8 $es"
    # The driver's speed over the program's; then with the driver's start-up left out.
    awk -v set="$set" -v j4="$j4" -v d4="$d4" -v j8="$j8" -v d8="$d8" -v ds="$ds" -v e4="$e4" -v e8="$e8" -v es="$es" \
      'function r(a, b) { return b > 0 ? a / b : 0 }
       BEGIN { printf "%s-d4 %.3f\n%s-d8 %.3f\n%s-ds %.3f\n", set, r(j4, d4), set, r(j8, d8), set, r(j8, ds)
               printf "%s-d4-run %.3f\n%s-d8-run %.3f\n%s-ds-run %.3f\n", set, r(j4, d4 - e4), set, r(j8, d8 - e8), set, r(j8, ds - es)
               printf "start-e4 %.3f\nstart-e8 %.3f\nstart-es %.3f\n", e4, e8, es }' >>"$tmp/ratios"
  done
  run j1 "$program" -q -j 1 -r -o "$tmp/out" "$tmp/small"
  run cp1 cp -r "$tmp/small" "$tmp/out/"
  run j8 "$program" -q -j 8 -r -o "$tmp/out" "$tmp/small"
  run cp8 eight_cp
  printf '%5s copy  -j 1 %s  cp -r %s  -j 8 %s  8 x cp -r %s\n' "$round" "$j1" "$cp1" "$j8" "$cp8"
  awk -v j1="$j1" -v cp1="$cp1" -v j8="$j8" -v cp8="$cp8" \
    'BEGIN { printf "copy-j1 %.3f\ncopy-j8 %.3f\nfiles-j1 %.0f\nfiles-cp1 %.0f\nfiles-j8 %.0f\nfiles-cp8 %.0f\n",
             cp1 / j1, cp8 / j8, 10000 / j1, 10000 / cp1, 10000 / j8, 10000 / cp8 }' >>"$tmp/ratios"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "medians of ${ROUNDS:-3} rounds (driver: its speed over x12-deidentify's; -run: its start-up left out)"
print_medians "$tmp/ratios" 14
