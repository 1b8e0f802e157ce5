#!/usr/bin/env bash
# Builds libsodium for Windows from Debian's own source with MinGW-w64, as a static library:
# build-sodium-windows.sh DIR  (installs into DIR; a minute or two on two cores, the jobs of
# CMAKE_BUILD_PARALLEL_LEVEL, default 2). Debian ships
# libsodium for the host only; the keyed replacements need the very same library on both
# systems, so that one key gives the same stand-ins on each. Does nothing when DIR holds it.
set -euo pipefail
prefix=$(realpath -m "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$prefix/lib/libsodium.a" ] && exit 0
work="$prefix.work"

bash "$root/scripts/install-deps.sh" windows
bash "$root/scripts/debian-source-list.sh"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# The very version the host build links, so that both builds run the same code.
apt-get source -qq "libsodium=$(dpkg-query -W -f='${source:Version}' libsodium-dev)"
cd libsodium-*/
# Debian's source carries no generated configure script: it is made here, as Debian's build does.
autoreconf -fi >/dev/null
./configure -q --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
  CC=x86_64-w64-mingw32-gcc-posix
# The job count the user gives every build, as cmake --build takes it.
make -s -j"${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
make -s install
mkdir -p "$prefix/licenses"
cp LICENSE "$prefix/licenses/libsodium.txt"
cd /
rm -rf "$work"
echo "build-sodium-windows: libsodium for Windows is in $prefix"
