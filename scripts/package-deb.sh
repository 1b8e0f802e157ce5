#!/usr/bin/env bash
# Builds the Debian package from a build folder: package-deb.sh DIR [cmake options...]
# Configures and builds DIR as scripts/build.sh does (nothing again if it is built), then
# packs what `cmake --install` would put under /usr into DIR/norvale-quillmark_VERSION_ARCH.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "$1")
shift
bash "$root/scripts/build.sh" "$dir" "$@"
(cd "$dir" && cpack -G DEB -D CPACK_PACKAGING_INSTALL_PREFIX=/usr)
ls "$dir"/norvale-quillmark_*.deb
