#!/usr/bin/env bash
# Builds the Windows installer from a package folder with wixl: make-msi.sh FOLDER MSI
# FOLDER is what scripts/package-windows.sh assembles, or one holding x12-deidentify.exe
# without the window; with deidentify.exe in it the installer also has the window's shortcut
# and its "Open with" entries. Every file of the folder is installed, at the same place below
# Program Files\Norvale Quillmark, its programs and DLLs without their symbols, with the
# project's README beside them (Apps & features links to it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath "$1")
msi=$(realpath -m "$2")
version=$(sed -n 's/^project(NorvaleQuillmark VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "make-msi: no version in $root/CMakeLists.txt" >&2; exit 1; }
window=no
[ -f "$folder/deidentify.exe" ] && window=yes
upgrade_code=$(sed -n 's/.*UpgradeCode="\([^"]*\)".*/{\1}/p' "$root/packaging/msi/norvale-quillmark.wxs")

# wixl finds files by paths relative to where it runs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$folder" "$work/package"
find "$work/package" -type f \( -iname '*.exe' -o -iname '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
cp "$root/README.md" "$work/package/README.md"
cp "$root/edi/prod/deidentify/resources/icons/app.ico" "$work/app.ico"
# In KiB, as Apps & features reads it: the folder and the copy of the program in bin.
size=$(($(du -sk "$work/package" | cut -f1) + $(du -k "$work/package/x12-deidentify.exe" | cut -f1)))
(cd "$work/package" && find . -type f | sort) |
  wixl-heat -p ./ --directory-ref INSTALLDIR --component-group PackageFiles --var var.SourceDir --win64 >"$work/files.wxs"
rm -f "$msi"
(cd "$work" && wixl -a x64 -D Version="$version" -D Window=$window -D SourceDir=package -D Win64=yes \
  -D EstimatedSize="$size" -o "$msi" "$root/packaging/msi/norvale-quillmark.wxs" files.wxs)

# What wixl cannot say, in SQL:
# - the PATH entry of the component PathEntry (wixl takes no Environment element): "=-*" sets a
#   system variable on install and takes it away on removal; "...;[~]" puts the folder before
#   what is there, since Wine, unlike Windows, takes an appended entry away without the ';'
#   before it, and a later install would make ";;" of it. The two actions stand where Windows'
#   standard sequence puts them.
# - the same version as an upgrade too: the bound of the upgrade's version range, inclusive
#   (512, beside MigrateFeatures' 1; the attributes are part of the row's key, so the row is made anew).
# - the settings file and its folder (wixl takes no RemoveFile), in SETTINGSFOLDER, on removal (2).
# - the registry written after RegisterProduct, which writes the Apps & features entry, so that
#   its EstimatedSize is this one and not Wine's 0.
msibuild "$msi" \
  -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL, `Value` CHAR(255), `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)' \
  -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('Path', '=-*PATH', '[BINDIR];[~]', 'PathEntry')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)" \
  -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'" \
  -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')" \
  -q "INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`, \`InstallMode\`) VALUES ('SettingsFile', 'Registration', 'deidentify.ini', 'SETTINGSFOLDER', 2)" \
  -q "INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`DirProperty\`, \`InstallMode\`) VALUES ('SettingsFolder', 'Registration', 'SETTINGSFOLDER', 2)" \
  -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 6150 WHERE \`Action\` = 'WriteRegistryValues'"
echo "make-msi: $msi ($(du -k "$msi" | cut -f1) KiB)"
