# Sourced, in a Wine environment (scripts/wine-env.sh): the steps of trying an installer as
# a user and an administrator would. msi_install installs it with every feature and checks
# what a user finds; msi_reinstall installs another build of the same version over it and
# checks that it replaced the first; msi_uninstall removes it and checks that the machine is
# as it was before, file for file, key for key and PATH byte for byte. Each step says what
# failed and exits.

msi_say() { echo "msi: $*"; }
msi_fail() { echo "msi: FAIL: $*" >&2; exit 1; }

msi_work=$(realpath -m "${MSI_WORK:?the folder for the files of the steps}")
msi_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
msi_version=$(sed -n 's/^project(NorvaleQuillmark VERSION \([0-9.]*\).*/\1/p' "$msi_tests/../../CMakeLists.txt")
msi_drive_c="$WINEPREFIX/drive_c"
msi_folder="$msi_drive_c/Program Files/Norvale Quillmark"
# The user's settings file of the window program, which only an uninstall with
# REMOVESETTINGS=1 takes away.
msi_appdata=$(wine cmd /c echo '%APPDATA%' | tr -d '\r' | sed 's/^C:\\//; s/\\/\//g')
msi_settings="$msi_drive_c/$msi_appdata/Norvale Quillmark/deidentify.ini"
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
# is compared apart, byte for byte, so that a failure says so.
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
  msi_reg "$msi_environment" /v PATH >"$msi_work/$1.path"
}

# The Apps & features entries named Norvale Quillmark, one key a line.
msi_entries() {
  local key
  for key in $(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | tr -d '\r' | grep '\\{'); do
    [ "$(msi_reg "$key" /v DisplayName)" != "Norvale Quillmark" ] || echo "$key"
  done
}
msi_product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
msi_bin='C:\Program Files\Norvale Quillmark\bin\'
# The one entry, of the product installed from MSI, with the folder on PATH once.
msi_check_entry() {
  local entries
  entries=$(msi_entries)
  [ "$(grep -c . <<<"$entries")" -eq 1 ] || msi_fail "Apps & features lists $(grep -c . <<<"$entries") entries named Norvale Quillmark"
  [ "${entries##*\\}" = "$(msi_product_code "$1")" ] || msi_fail "the entry is ${entries##*\\}, not the product of $1"
  [ "$(msi_reg "$msi_environment" /v PATH | tr ';' '\n' | grep -cxF "$msi_bin")" -eq 1 ] ||
    msi_fail "PATH does not hold $msi_bin once: $(msi_reg "$msi_environment" /v PATH)"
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

  # Programs without their symbols.
  local program
  for program in "$msi_folder"/*.exe "$msi_folder"/bin/*.exe; do
    ! x86_64-w64-mingw32-objdump -h "$program" | grep -q ' \.debug_' || msi_fail "${program#"$msi_folder"/} has its symbols"
  done

  # Apps & features lists what Windows Installer registered, under the product code, with
  # what a user looks for there: the README, the folder, the icon, the size, whom to ask.
  msi_check_entry "$msi"
  local entry
  entry=$(msi_entries)
  [ "$(msi_reg "$entry" /v DisplayVersion)" = "$msi_version" ] || msi_fail "the uninstall entry's version is not $msi_version"
  msi_reg "$entry" /v UninstallString | grep -qi '^msiexec.exe /[ix]{' || msi_fail "the uninstall entry has no uninstaller"
  local value
  for value in HelpLink URLInfoAbout; do
    [ "$(msi_reg "$entry" /v $value)" = 'C:\Program Files\Norvale Quillmark\README.md' ] ||
      msi_fail "the entry's $value is '$(msi_reg "$entry" /v $value)', not the README"
  done
  [ -f "$msi_folder/README.md" ] || msi_fail "no README.md in $msi_folder"
  [ "$(msi_reg "$entry" /v InstallLocation)" = 'C:\Program Files\Norvale Quillmark\' ] ||
    msi_fail "the entry's InstallLocation is '$(msi_reg "$entry" /v InstallLocation)'"
  msi_reg "$entry" /v Contact | grep -q '^The Norvale Quillmark developers <.*@.*>$' || msi_fail "the entry names no contact"
  [ -f "$(winepath -u "$(msi_reg "$entry" /v DisplayIcon)")" ] || msi_fail "the entry's icon '$(msi_reg "$entry" /v DisplayIcon)' is no file"
  local size installed
  size=$(($(msi_reg "$entry" /v EstimatedSize)))
  installed=$(du -sk "$msi_folder" | cut -f1)
  [ "$size" -ge $((installed * 9 / 10)) ] && [ "$size" -le $((installed * 11 / 10)) ] ||
    msi_fail "the entry's EstimatedSize is $size KiB, the folder $installed KiB"
  msi_say "Apps & features: $(msi_reg "$entry" /v DisplayName) $msi_version, $size KiB, $(msi_reg "$entry" /v UninstallString)"

  # The optional feature put bin on the system's PATH: the program runs by its name.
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

# msi_reinstall MSI: another build of the installed version, over it, as a user who installs
# it again does.
msi_reinstall() {
  timeout 300 wine msiexec /i "Z:$1" /qn ADDLOCAL=ALL || msi_fail "msiexec /i $1 over the first failed"
  msi_check_entry "$1"
  msi_say "a second build of $msi_version replaced the first: one entry, $(msi_entries | sed 's/.*\\//'), bin once on PATH"
}

# msi_uninstall MSI [PROPERTY=VALUE...]: with REMOVESETTINGS=1 the settings file goes too.
msi_uninstall() {
  timeout 300 wine msiexec /x "Z:$1" /qn "${@:2}" || msi_fail "msiexec /x $1 ${*:2} failed"
  msi_snapshot after
  local expected=$msi_work/before.files
  if [[ " ${*:2} " == *" REMOVESETTINGS=1 "* ]]; then
    [ ! -e "$msi_settings" ] || msi_fail "the settings file is left after an uninstall with REMOVESETTINGS=1"
    local settings=./${msi_settings#"$msi_drive_c"/}
    grep -vxF -e "$settings" -e "${settings%/*}" "$msi_work/before.files" >"$msi_work/expected.files"
    expected=$msi_work/expected.files
  fi
  diff "$expected" "$msi_work/after.files" || msi_fail "files left or taken away by the uninstall (above)"
  diff "$msi_work/before.path" "$msi_work/after.path" || msi_fail "the system's PATH changed by the uninstall (above)"
  diff "$msi_work/before.reg" "$msi_work/after.reg" ||
    msi_fail "registry keys left or taken away by the uninstall (above)"
  msi_say "uninstalled${2:+ with ${*:2}}: every file and registry key as before the install, PATH byte for byte"
}
