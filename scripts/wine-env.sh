# Sourced: a Wine with a prefix of its own in the folder DIR, made once, and its server kept
# running until the calling script exits. Headless unless DISPLAY names an X server (the
# window's smoke test starts one of its own).
prefix_dir=$(realpath -m "$1")
export WINEPREFIX="$prefix_dir/wineprefix"
export WINEDEBUG=-all
# Wine names Unix files in the locale's encoding: without UTF-8 a name beyond ASCII cannot be
# made, and the tests of such names would fail for want of a locale rather than of the code.
export LC_ALL=C.UTF-8
# No prompts to download Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-env: making the Wine prefix $WINEPREFIX"
  DISPLAY= timeout 300 wineboot -i
  timeout 120 wineserver -w
fi
# One server and one set of Wine's own services for every program that follows: started on
# their own, they would outlive the first program and hold its output open, and starting
# them again for each program costs seconds.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
timeout 120 wine cmd /c exit >/dev/null 2>&1
