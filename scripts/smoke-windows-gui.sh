#!/usr/bin/env bash
# Starts the packaged window program under Wine on a virtual X server and runs one file
# through it as a user would, then the packaged command-line program on another; then
# installs the installer beside the zip, starts the installed window program on a file as
# "Open with" does, and removes it: smoke-windows-gui.sh ZIP WORK_DIR
# The zip (scripts/package-windows.sh) is unpacked into the Wine prefix's C: drive, away from
# the build, so that a DLL missing from it shows. Each step is bounded in time.
set -euo pipefail
zip=$(realpath "$1")
msi=${zip%.zip}.msi
work=$(realpath -m "$2")
mkdir -p "$work"
say() { echo "smoke: $*"; }

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
source "$(dirname "$0")/wine-env.sh" "$work"
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
say "X server $DISPLAY, Wine prefix $WINEPREFIX"

drive_c="$WINEPREFIX/drive_c"
rm -rf "$drive_c/NorvaleQuillmark" "$drive_c/smoke"
unzip -q "$zip" -d "$drive_c"
mkdir "$drive_c/smoke"
# No line break after the last segment: the copy is then as long as its input.
printf '%s' 'ISA*00*          *00*          *ZZ*SUBMITTER      *ZZ*RECEIVER       *180315*1407*U*00501*000000001*0*T*:~
GS*HC*SENDER*RECEIVER*20180315*1407*1*X*005010X222A1~
ST*837*0001~
NM1*IL*1*SMITH*JOHN****MI*123456789~
N3*123 MAIN STREET~
SE*4*0001~
GE*1*1~
IEA*1*000000001~' >"$drive_c/smoke/claims.x12"

mkdir "$drive_c/smoke/données-請求"
cp "$drive_c/smoke/claims.x12" "$drive_c/smoke/données-請求/Zoë 診療.x12"

# Starts the window program at a C: path with the given arguments: start PATH [ARG...]; waits for its window.
start() {
  (cd "$drive_c" && exec wine "$@" >>"$work/program.log" 2>&1) &
  program=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Norvale Quillmark$' | head -1)
  say "window \"Norvale Quillmark\" is up (X window $window)"
}

# Waits for the copy of FOLDER/STEM.x12 beside it and checks it: as long as the input, not equal.
check_copy() {
  local input="$1/$2.x12" copy=
  for _ in $(seq 300); do
    copy=$(find "$1" -maxdepth 1 -name "$2*_[0-9]*.x12" | head -1)
    [ -n "$copy" ] && [ "$(stat -c %s "$copy")" -eq "$(stat -c %s "$input")" ] && break
    sleep 0.1
  done
  [ -n "$copy" ] || { say "FAIL: no copy beside $input"; exit 1; }
  say "copy $(basename "$copy"): $(stat -c %s "$copy") bytes, input $(stat -c %s "$input") bytes"
  [ "$(stat -c %s "$copy")" -eq "$(stat -c %s "$input")" ] || { say "FAIL: the copy's length differs"; exit 1; }
  if cmp -s "$copy" "$input"; then say "FAIL: the copy is the input unchanged"; exit 1; fi
}

close_with_ctrl_q() {
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+q
  if timeout 30 bash -c "while kill -0 $program 2>/dev/null; do sleep 0.2; done"; then
    say "closed with Ctrl+Q"
  else
    say "FAIL: still running 30 s after Ctrl+Q"
    exit 1
  fi
}

# One file through File > Deidentify: Ctrl+O, the path typed into the dialog, Enter.
start 'C:\NorvaleQuillmark\deidentify.exe'
xdotool windowfocus --sync "$window"
xdotool key ctrl+o
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^Select EDI X12 file$' | head -1)
say "open-file dialog is up (X window $dialog)"
xdotool windowfocus --sync "$dialog"
sleep 1
xdotool type --delay 30 'C:\smoke\claims.x12'
xdotool key Return
check_copy "$drive_c/smoke" claims
close_with_ctrl_q

# A file named on the command line, in a folder and with a name no single-byte code page holds.
start 'C:\NorvaleQuillmark\deidentify.exe' 'C:\smoke\données-請求\Zoë 診療.x12'
check_copy "$drive_c/smoke/données-請求" "Zoë 診療"
close_with_ctrl_q

# The command-line program from the same folder, on the same file, into a folder of its own.
mkdir "$drive_c/smoke/cli"
report=$(cd "$drive_c" && timeout 60 wine 'C:\NorvaleQuillmark\x12-deidentify.exe' --no-date --no-time \
  -o 'C:\smoke\cli' 'C:\smoke\données-請求\Zoë 診療.x12' 2>>"$work/program.log") || { say "FAIL: x12-deidentify.exe failed"; exit 1; }
say "x12-deidentify.exe reported: $report"
copy="$drive_c/smoke/cli/Zoë 診療_1.x12"
[ -f "$copy" ] || { say "FAIL: no copy at $copy"; exit 1; }
[ "$(stat -c %s "$copy")" -eq "$(stat -c %s "$drive_c/smoke/claims.x12")" ] || { say "FAIL: the copy's length differs"; exit 1; }
if cmp -s "$copy" "$drive_c/smoke/claims.x12"; then say "FAIL: the copy is the input unchanged"; exit 1; fi
say "copy cli/$(basename "$copy"): $(stat -c %s "$copy") bytes"

# The installer: installed with every feature, checked where Windows looks, the installed
# window program started on a file by the command "Open with" runs, and removed again.
MSI_WORK="$work/msi" source "$(dirname "$0")/../tests/package/msi_steps.sh"
msi_install "$msi"
mkdir "$drive_c/smoke-msi"
cp "$drive_c/smoke/claims.x12" "$drive_c/smoke-msi/claims.x12"
open_with=$(msi_reg "HKLM\\Software\\Classes\\$msi_progid\\shell\\open\\command" /ve)
installed=${open_with#\"}
start "${installed%%\"*}" 'C:\smoke-msi\claims.x12'
check_copy "$drive_c/smoke-msi" claims
close_with_ctrl_q
# Nothing of the run may stay for the check that the uninstall leaves the machine as it was.
rm -r "$drive_c/smoke-msi"
msi_uninstall "$msi"
say "PASS"
