#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for SECONDS (default 60),
# one after another. A long run: scripts/fuzz.sh 3600
# Seeds: fuzz/seeds/TARGET and the shared corpus (EDI_CORPUS_DIR, default ../shared/corpus);
# inputs found on the way are kept in build-fuzz/found/TARGET for the next run. An input that
# breaks a property is written to build-fuzz/crash-* and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
corpus=${EDI_CORPUS_DIR:-../shared/corpus}
seeds=()
if [ -d "$corpus" ]; then
  seeds+=("$corpus")
else
  echo "fuzz.sh: the shared corpus is not at $corpus; seeding from fuzz/seeds alone"
fi

bash scripts/build.sh build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DEDI_BUILD_FUZZ=ON -DEDI_BUILD_GUI=OFF \
  -DEDI_BUILD_TESTS=OFF -DEDI_WERROR=ON -DEDI_SANITIZE=fuzzer-no-link,address,undefined

# Longest input per target: a segment's worth for extract; past the writer's 4096-byte buffer
# for the scanner and the pass. The corpus's bigger files are cut to it.
for run in extract:1024 scanner:8192 pass:8192; do
  target=${run%%:*}
  mkdir -p "build-fuzz/found/$target"
  echo "fuzz.sh: $target for ${seconds}s"
  "build-fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len="${run#*:}" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ "build-fuzz/found/$target" "fuzz/seeds/$target" "${seeds[@]}"
done
