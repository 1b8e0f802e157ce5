#!/usr/bin/env bash
# Builds Qt 6 for Windows once, from Debian's own qt6-base source, with MinGW-w64 and the host Qt
# tools of qt6-base-dev-tools: build-qt-windows.sh DIR  (installs into DIR; about 80 MB).
# Only what the window program needs is built: Core, Gui, Widgets, Test and the qwindows plugin.
# Takes most of an hour on two cores; the work folder (DIR.work) can be removed afterwards.
set -euo pipefail
prefix=$(realpath -m "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work="$prefix.work"

bash "$root/scripts/install-deps.sh" windows

# The machine lists binary packages only; the source comes from the same archive as they do.
sources=/etc/apt/sources.list.d/norvale-qt-source.sources
if [ ! -f "$sources" ]; then
  cat > "$sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
fi

mkdir -p "$work"
cd "$work"
if [ ! -d qtbase ]; then
  apt-get source -qq qt6-base
  mv qt6-base-*/ qtbase
fi

# The tablet header the Windows plugin would need is not in Debian's source.
cmake -S qtbase -B build -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
cmake --build build --parallel "${QT_BUILD_JOBS:-2}"
cmake --install build
echo "build-qt-windows: Qt for Windows is in $prefix"
