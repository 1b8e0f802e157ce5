#!/usr/bin/env bash
# Cross-builds for Windows and runs the Windows tests under Wine: test-windows.sh [DIR]
# (default build-win). Headless, with a Wine prefix of its own inside DIR, and every Wine
# start bounded in time, so that a Wine that hangs fails the run instead of holding it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
bash scripts/install-deps.sh windows
bash scripts/cross-windows.sh "$dir" -DEDI_WERROR=ON

source scripts/wine-env.sh "$dir"
timeout 1800 ctest --test-dir "$dir" --output-on-failure --timeout 120
