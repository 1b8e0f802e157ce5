#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need; skips what is there.
# install-deps.sh windows: also what the Windows cross build and its runs under Wine need.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libxcb1-dev fonts-dejavu-core xvfb xdotool
  clang libclang-rt-14-dev clang-format clang-tidy
  binutils-mingw-w64-x86-64
  valgrind time
  libcli11-dev nlohmann-json3-dev libsodium-dev
  python3-distributed parallel python3-defusedxml
  dpkg-dev file lintian desktop-file-utils shared-mime-info man-db libglib2.0-bin
  devscripts bash-completion zsh
)
if [ "${1:-}" = windows ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest
    wine wine64
    qt6-base-dev-tools zip
    wixl msitools
    autoconf automake libtool
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
