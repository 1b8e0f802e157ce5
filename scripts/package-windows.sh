#!/usr/bin/env bash
# Cross-builds the window program for Windows against a Qt built by scripts/build-qt-windows.sh
# and assembles a folder ready to zip: package-windows.sh QT_DIR DIR
#   DIR/build                   the build, with the window's tests (run under Wine by ctest)
#   DIR/NorvaleQuillmark/       deidentify.exe, the DLLs it needs, platforms/qwindows.dll,
#                               styles/, the command-line program x12-deidentify.exe (linked
#                               statically), and the licences of everything bundled
#   DIR/NorvaleQuillmark.zip    that folder, zipped
#   DIR/NorvaleQuillmark.msi    the installer of that folder (scripts/make-msi.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qt=$(realpath "$1")
dir=$(realpath -m "$2")
bash "$root/scripts/cross-windows.sh" "$dir/build" --qt "$qt"

package="$dir/NorvaleQuillmark"
rm -rf "$package" "$package.zip"
mkdir -p "$package/platforms" "$package/styles" "$package/licenses"
# Copies without their symbols, which Debian's runtime DLLs carry and a user does not need.
strip_to() { x86_64-w64-mingw32-strip --strip-unneeded -o "$2" "$1"; }
# Qt's project setup on Windows puts programs at the top of the build, beside the DLLs they make.
strip_to "$dir/build/deidentify.exe" "$package/deidentify.exe"
strip_to "$dir/build/edi/prod/cli/x12-deidentify.exe" "$package/x12-deidentify.exe"
strip_to "$qt/plugins/platforms/qwindows.dll" "$package/platforms/qwindows.dll"
for style in "$qt"/plugins/styles/*.dll; do strip_to "$style" "$package/styles/$(basename "$style")"; done

# Every DLL these files import that Qt or the MinGW runtime provides, and the DLLs those
# import in turn; the system's own DLLs are found on no list here and stay out.
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
search=("$qt/bin" "$runtime" /usr/x86_64-w64-mingw32/lib)
queue=("$package"/*.exe "$package"/*/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -e "$package/$dll" ] && continue
    for from in "${search[@]}"; do
      if [ -f "$from/$dll" ]; then
        strip_to "$from/$dll" "$package/$dll"
        queue+=("$package/$dll")
        break
      fi
    done
  done
done

cp "$root/LICENSE" "$package/LICENSE.txt"
cp -r "$qt/licenses/qt6-base" "$package/licenses/"
cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$package/licenses/gcc-runtime-libstdc++-libgcc.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$package/licenses/mingw-w64-winpthreads.txt"
# Compiled into the command-line program from their headers.
cp /usr/share/doc/libcli11-dev/copyright "$package/licenses/cli11.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$package/licenses/nlohmann-json.txt"
# Linked statically into both programs, for their keys.
cp "$dir/build/sodium/licenses/libsodium.txt" "$package/licenses/libsodium.txt"

(cd "$dir" && zip -qr NorvaleQuillmark.zip NorvaleQuillmark)
echo "package-windows: $package.zip ($(du -k "$package.zip" | cut -f1) KiB)"
bash "$root/scripts/make-msi.sh" "$package" "$package.msi"
ls -l "$package"
