#!/usr/bin/env bash
# Makes the program's icon images from their SVG sources: PNGs for Qt and .ico files for Windows.
# The images are committed, so a build never needs this script or its tools.
set -euo pipefail
cd "$(dirname "$0")/.."
icons=edi/prod/deidentify/resources/icons

missing=()
command -v rsvg-convert >/dev/null || missing+=(librsvg2-bin)
command -v python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The application icon: 256, 48, 32, 24 and 16 px, each in 16 colours, 256 colours and 32-bit with alpha.
images=()
for size in 256 48 32 24 16; do
  rsvg-convert -w "$size" -h "$size" "$icons/app.svg" -o "$icons/app-$size.png"
  images+=("$icons/app-$size.png:4" "$icons/app-$size.png:8" "$icons/app-$size.png:32")
done
python3 scripts/make-ico.py "$icons/app.ico" "${images[@]}"

# The toolbar icons: one 16 px image each, 32-bit with alpha.
for name in run cancel; do
  rsvg-convert -w 16 -h 16 "$icons/$name.svg" -o "$icons/$name.png"
  python3 scripts/make-ico.py "$icons/$name.ico" "$icons/$name.png:32"
done
