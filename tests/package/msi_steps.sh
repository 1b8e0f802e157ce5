# Sourced, in a Wine environment (scripts/wine-env.sh): the steps of trying an installer as
# a user and an administrator would. msi_install installs it with every feature and checks
# what a user finds; msi_uninstall removes it and checks that the machine is as it was
# before, file for file and key for key. Each step says what failed and exits.

msi_say() { echo "msi: $*"; }
msi_fail() { echo "msi: FAIL: $*" >&2; exit 1; }

msi_work=$(realpath -m "${MSI_WORK:?the folder for the files of the steps}")
msi_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
msi_version=$(sed -n 's/^project(NorvaleQuillmark VERSION \([0-9.]*\).*/\1/p' "$msi_tests/../../CMakeLists.txt")
msi_drive_c="$WINEPREFIX/drive_c"
msi_folder="$msi_drive_c/Program Files/Norvale Quillmark"
# The Start menu shows the shortcuts of all users' folder and of the user's own: Windows puts a
# per-machine install's in the first, Wine in the second.
msi_shortcuts() {
  find "$msi_drive_c/ProgramData/Microsoft/Windows/Start Menu" "$msi_drive_c"/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu \
    -name 'Norvale Quillmark.lnk' 2>/dev/null
}
msi_extensions=(x12 edi 837 835 834 270 271 276 277 278 999 997)
msi_progid=NorvaleQuillmark.X12
mkdir -p "$msi_work"

# A registry value's data as reg prints it, without Wine's line ends; empty when it is absent.
msi_reg() { wine reg query "$1" "${@:2}" 2>/dev/null | tr -d '\r' | sed -n 's/^ *[^ ].*  *REG_[A-Z_]*  *//p' | head -1; }
msi_has_reg() { wine reg query "$1" "${@:2}" >/dev/null 2>&1; }

# Every file and folder of the C: drive but the temporary ones, and every value of the
# software's registry, the machine's and the user's, and of the system's environment: one
# line each, with its key. Empty keys do not count (Windows Installer leaves its own, and
# Wine takes away a key that an uninstall empties), nor Wine's own settings. The system's PATH
# is compared apart, without a trailing ';': Wine's uninstall takes the folder away but leaves
# the separator it added with it.
msi_environment='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager\Environment'
msi_snapshot() {
  (cd "$msi_drive_c" && find . -path '*/Temp' -prune -o -print | LC_ALL=C sort) >"$msi_work/$1.files"
  local key
  for key in 'HKEY_LOCAL_MACHINE\Software' 'HKEY_CURRENT_USER\Software' \
             "$msi_environment"; do
    wine regedit /E "Z:$msi_work/part.reg" "$key"
    iconv -f UTF-16 -t UTF-8 "$msi_work/part.reg" | tr -d '\r' | awk '
      /^\[/ { key = $0; next }
      /^[@"]/ { value = $0 }
      /^  / { value = value $0 }
      /^[@" ]/ && !/\\$/ && key !~ /^\[HKEY_CURRENT_USER\\Software\\Wine/ { print key "\t" value }'
  done | grep -v '^\[HKEY_LOCAL_MACHINE\\System\\.*\]	"PATH"=' >"$msi_work/$1.reg"
  msi_reg "$msi_environment" /v PATH >"$msi_work/$1.raw-path"
  sed 's/;$//' "$msi_work/$1.raw-path" >"$msi_work/$1.path"
}

msi_install() {
  local msi=$1
  # An owner for .x12 before the install, which must keep it.
  wine reg add 'HKLM\Software\Classes\.x12' /ve /d txtfile /f >/dev/null
  # Windows Installer's own folder, there on Windows from the start; Wine makes it at the first install.
  mkdir -p "$msi_drive_c/windows/Installer"
  msi_snapshot before
  timeout 300 wine msiexec /i "Z:$msi" /qn ADDLOCAL=ALL || msi_fail "msiexec /i $msi failed"
  [ -f "$msi_folder/x12-deidentify.exe" ] || msi_fail "no x12-deidentify.exe in $msi_folder"
  msi_say "installed into C:\\Program Files\\Norvale Quillmark: $(cd "$msi_folder" && find . -type f | wc -l) files"

  # Apps & features lists what Windows Installer registered, under the product code.
  local entry=
  for key in $(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | tr -d '\r' | grep '\\{'); do
    [ "$(msi_reg "$key" /v DisplayName)" = "Norvale Quillmark" ] && entry=$key
  done
  [ -n "$entry" ] || msi_fail "no uninstall entry named Norvale Quillmark"
  [ "$(msi_reg "$entry" /v DisplayVersion)" = "$msi_version" ] || msi_fail "the uninstall entry's version is not $msi_version"
  msi_reg "$entry" /v UninstallString | grep -qi '^msiexec.exe /[ix]{' || msi_fail "the uninstall entry has no uninstaller"
  msi_say "Apps & features: $(msi_reg "$entry" /v DisplayName) $msi_version, $(msi_reg "$entry" /v UninstallString)"

  # The optional feature put the folder on the system's PATH: the program runs by its name.
  msi_reg "$msi_environment" /v PATH |
    grep -qF 'C:\Program Files\Norvale Quillmark\' || msi_fail "the folder is not on PATH"
  mkdir -p "$msi_drive_c/msi-test/copies"
  cp "$msi_tests/claims.x12" "$msi_drive_c/msi-test/claims.x12"
  timeout 60 wine cmd /c x12-deidentify.exe --no-date --no-time -o 'C:\msi-test\copies' 'C:\msi-test\claims.x12' >/dev/null ||
    msi_fail "x12-deidentify.exe from PATH failed"
  local copy="$msi_drive_c/msi-test/copies/claims_1.x12"
  [ -f "$copy" ] && [ "$(stat -c %s "$copy")" -eq "$(stat -c %s "$msi_drive_c/msi-test/claims.x12")" ] &&
    ! cmp -s "$copy" "$msi_drive_c/msi-test/claims.x12" || msi_fail "x12-deidentify.exe made no de-identified copy"
  msi_say "x12-deidentify.exe from PATH wrote copies\\claims_1.x12"
  rm -rf "$msi_drive_c/msi-test"

  [ "$(msi_reg 'HKLM\Software\Classes\.x12' /ve)" = txtfile ] || msi_fail "the default program of .x12 changed"
  if [ -f "$msi_folder/deidentify.exe" ]; then
    local shortcut
    shortcut=$(msi_shortcuts)
    [ -n "$shortcut" ] || msi_fail "no Start menu shortcut named Norvale Quillmark"
    strings -a "$shortcut" | grep -qF 'C:\Program Files\Norvale Quillmark\deidentify.exe' ||
      msi_fail "the shortcut does not start C:\Program Files\Norvale Quillmark\deidentify.exe"
    strings -a -el "$shortcut" | grep -q '^.C:\\windows\\Installer\\{.*}\\app\.ico$' ||
      msi_fail "the shortcut has not the program's icon"
    for ext in "${msi_extensions[@]}"; do
      msi_has_reg "HKLM\\Software\\Classes\\.$ext\\OpenWithProgids" /v $msi_progid || msi_fail ".$ext has no Open with entry"
    done
    msi_reg "HKLM\\Software\\Classes\\$msi_progid\\shell\\open\\command" /ve |
      grep -qF '"C:\Program Files\Norvale Quillmark\deidentify.exe" "%1"' || msi_fail "the Open with command is not the program's"
    msi_say "Start menu shortcut ${shortcut#"$msi_drive_c"/}, and Open with for .${msi_extensions[*]}"
  else
    # The command line alone: nothing that would start a window.
    [ -z "$(msi_shortcuts)" ] || msi_fail "a Start menu shortcut without the window program"
    ! msi_has_reg "HKLM\\Software\\Classes\\$msi_progid" || msi_fail "Open with entries without the window program"
    msi_say "no shortcut and no Open with entries, as there is no window program"
  fi
  msi_say "the default program of .x12 is still txtfile"
}

msi_uninstall() {
  timeout 300 wine msiexec /x "Z:$1" /qn || msi_fail "msiexec /x $1 failed"
  msi_snapshot after
  diff "$msi_work/before.files" "$msi_work/after.files" || msi_fail "files left or taken away by the uninstall (above)"
  diff "$msi_work/before.path" "$msi_work/after.path" || msi_fail "the system's PATH changed by the uninstall (above)"
  diff "$msi_work/before.reg" "$msi_work/after.reg" ||
    msi_fail "registry keys left or taken away by the uninstall (above)"
  msi_say "uninstalled: every file and registry key as before the install"
  # PATH exactly as before, for an install that follows: Wine's cmd stops its search at the
  # empty entry that the separator left behind would make.
  wine reg add "$msi_environment" /v PATH /t REG_EXPAND_SZ /d "$(cat "$msi_work/before.raw-path")" /f >/dev/null
}
