#!/usr/bin/env bash
# Cross-builds the core, its tests and the command-line program as Windows programs that need
# no DLLs beside them: cross-windows.sh DIR [cmake options...]
# The tests run under Wine through ctest (scripts/test-windows.sh); the shared corpus is read
# through Wine's Z: drive, which maps the Linux file system.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
corpus=$(realpath -m "$root/../shared/corpus")
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++" \
  -DEDI_BUILD_GUI=OFF -DEDI_BUILD_BENCH=OFF \
  -DEDI_GTEST_SOURCE=/usr/src/googletest \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DEDI_CORPUS_DIR="Z:$corpus" \
  "$@"
cmake --build "$dir"
