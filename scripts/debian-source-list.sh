#!/usr/bin/env bash
# Makes Debian's source packages reachable to apt-get source, for the scripts that build a
# Windows library from Debian's own source. The machine may list binary packages only: the
# source comes from the same Debian archive, in a list of the project's own derived from the
# machine's Debian entries. Does nothing when that list is there already.
set -euo pipefail
sources=/etc/apt/sources.list.d/norvale-qt-source
[ -f "$sources.sources" ] || [ -f "$sources.list" ] && exit 0
grep -hs '^deb .*debian' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
  sed 's/^deb /deb-src /' > "$sources.list" || true
awk 'BEGIN { RS = ""; ORS = "\n\n" }
     /Types:[^\n]*deb/ && /URIs:[^\n]*debian/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
  /etc/apt/sources.list.d/*.sources > "$sources.sources" 2>/dev/null || true
apt-get update -qq
