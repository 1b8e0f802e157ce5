#!/usr/bin/env bash
# Runs the tests of a Windows build made by scripts/package-windows.sh, the window's QtTest
# tests among them, under Wine: test-windows-gui.sh QT_DIR DIR
# The programs find Qt's DLLs and the MinGW runtime through WINEPATH. Not part of CI, which
# has no Qt for Windows (building it takes most of an hour).
set -euo pipefail
qt=$(realpath "$1")
dir=$(realpath "$2")
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
source "$(dirname "$0")/wine-env.sh" "$dir"
export WINEPATH="Z:$qt/bin;Z:$runtime;Z:/usr/x86_64-w64-mingw32/lib"
# Wine hands no QT_* variable on to Windows programs (it takes them for a Linux Qt's), so the
# window's tests find the offscreen platform and Qt's plugins in the prefix's user environment.
wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null
wine reg add 'HKCU\Environment' /v QT_PLUGIN_PATH /d "Z:$qt/plugins" /f >/dev/null
timeout 1800 ctest --test-dir "$dir/build" --output-on-failure --timeout 300
