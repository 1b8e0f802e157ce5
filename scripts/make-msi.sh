#!/usr/bin/env bash
# Builds the Windows installer from a package folder with wixl: make-msi.sh FOLDER MSI
# FOLDER is what scripts/package-windows.sh assembles, or one holding x12-deidentify.exe
# without the window; with deidentify.exe in it the installer also has the window's shortcut
# and its "Open with" entries. Every file of the folder is installed, at the same place below
# Program Files\Norvale Quillmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath "$1")
msi=$(realpath -m "$2")
version=$(sed -n 's/^project(NorvaleQuillmark VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "make-msi: no version in $root/CMakeLists.txt" >&2; exit 1; }
window=no
[ -f "$folder/deidentify.exe" ] && window=yes

# wixl finds files by paths relative to where it runs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$folder" "$work/package"
cp "$root/edi/prod/deidentify/resources/icons/app.ico" "$work/app.ico"
(cd "$folder" && find . -type f | sort) |
  wixl-heat -p ./ --directory-ref INSTALLDIR --component-group PackageFiles --var var.SourceDir --win64 >"$work/files.wxs"
rm -f "$msi"
(cd "$work" && wixl -a x64 -D Version="$version" -D Window=$window -D SourceDir=package -D Win64=yes \
  -o "$msi" "$root/packaging/msi/norvale-quillmark.wxs" files.wxs)

# wixl takes no Environment element, so the PATH entry of the component PathEntry goes in by
# SQL: "=-*" sets a system variable on install and takes it away on removal, "[~];" appends to
# what is there. The two actions stand where Windows' standard sequence puts them.
msibuild "$msi" \
  -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL, `Value` CHAR(255), `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)' \
  -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('Path', '=-*PATH', '[~];[INSTALLDIR]', 'PathEntry')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
echo "make-msi: $msi ($(du -k "$msi" | cut -f1) KiB)"
