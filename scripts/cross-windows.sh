#!/usr/bin/env bash
# Cross-builds for Windows from Debian with MinGW-w64: cross-windows.sh DIR [--qt QT_DIR] [cmake options...]
#   without --qt: the core, its tests and the command-line program, linked statically, so
#                 that each .exe runs with no DLL beside it;
#   with --qt:    also the window program and its tests, against the Qt for Windows that
#                 scripts/build-qt-windows.sh built into QT_DIR (its DLLs and the MinGW
#                 runtime DLLs go beside the program: scripts/package-windows.sh).
# The tests run under Wine through ctest (scripts/test-windows.sh); they read the shared
# corpus through Wine's Z: drive, which maps the Linux file system.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
if [ "${1:-}" = --qt ]; then
  qt=$(realpath "$2")
  shift 2
  configure=("$qt/bin/qt-cmake" -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DEDI_BUILD_GUI=ON)
else
  configure=(cmake -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DEDI_BUILD_GUI=OFF
             -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++")
fi
# libsodium for Windows, made once into the build folder.
bash "$root/scripts/build-sodium-windows.sh" "$dir/sodium"
corpus=$(realpath -m "$root/../shared/corpus")
"${configure[@]}" -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEDI_BUILD_BENCH=OFF \
  -DEDI_GTEST_SOURCE=/usr/src/googletest \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DEDI_CORPUS_DIR="Z:$corpus" \
  -DEDI_SODIUM_DIR="$(realpath -m "$dir/sodium")" \
  "$@"
# With as many jobs as CMAKE_BUILD_PARALLEL_LEVEL says, when it is set, as libsodium's build above.
cmake --build "$dir"
