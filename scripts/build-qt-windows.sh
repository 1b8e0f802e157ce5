#!/usr/bin/env bash
# Builds Qt 6 for Windows once, from Debian's own qt6-base source, with MinGW-w64 and the host Qt
# tools of qt6-base-dev-tools: build-qt-windows.sh DIR  (installs into DIR; about 80 MB).
# Only what the window program needs is built: Core, Gui, Widgets, Network (for the local socket
# on which one window takes the files of later starts; no TLS), Test and the qwindows plugin.
# Takes most of an hour on two cores; the work folder (DIR.work) can be removed afterwards.
set -euo pipefail
prefix=$(realpath -m "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work="$prefix.work"

bash "$root/scripts/install-deps.sh" windows

bash "$root/scripts/debian-source-list.sh"

mkdir -p "$work"
cd "$work"
if [ ! -d qtbase ]; then
  # The very version of the host tools it is built against.
  apt-get source -qq "qt6-base=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)"
  mv qt6-base-*/ qtbase
fi

# Without OpenGL, 6.4's Windows plugin still asks the dynamic OpenGL loader whether it runs
# in software; there is no loader then, and the answer is no.
sed -i '/^static inline bool isSoftwareGl()$/,/^}/ s/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
  qtbase/src/plugins/platforms/windows/qwindowswindow.cpp

# The tablet header the Windows plugin would need is not in Debian's source.
cmake -S qtbase -B build -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_sql=OFF -DFEATURE_ssl=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
cmake --build build --parallel "${QT_BUILD_JOBS:-2}"
cmake --install build
# What a package that bundles these DLLs must carry: Qt's licences and Debian's record of
# every third-party part in the source (zlib, PCRE2, HarfBuzz, FreeType, libpng, ...).
mkdir -p "$prefix/licenses/qt6-base"
cp -r qtbase/LICENSES qtbase/debian/copyright "$prefix/licenses/qt6-base/"
echo "build-qt-windows: Qt for Windows is in $prefix"
