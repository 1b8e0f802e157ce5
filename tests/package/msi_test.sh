#!/usr/bin/env bash
# The installer of the command-line program alone, tried under Wine as a user would:
# msi_test.sh X12_DEIDENTIFY_EXE WORK_DIR
# Builds it with scripts/make-msi.sh from a folder like the one scripts/package-windows.sh
# assembles, less the window, installs it into a Wine prefix of its own in WORK_DIR, runs the
# installed program, checks what Windows shows of it, installs a second build of the same
# version over it, and removes that, leaving the user's settings file. Then the same with a
# stand-in for the window program, which needs a Qt for Windows that takes an hour to build:
# the installer's window part (the shortcut, "Open with") is tried with the command-line
# program under the window program's name, and it is removed with REMOVESETTINGS=1, which
# takes the settings file too. The program goes in as built, with its symbols: the
# installer strips it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$(realpath "$1")
work=$(realpath -m "$2")
# A new Wine prefix each time: an earlier run that failed half-way may have left its install.
rm -rf "$work"
mkdir -p "$work/package/licenses"
cp "$exe" "$work/package/x12-deidentify.exe"
cp "$root/LICENSE" "$work/package/LICENSE.txt"
cp /usr/share/doc/libcli11-dev/copyright "$work/package/licenses/cli11.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$work/package/licenses/nlohmann-json.txt"
# Two builds of the same version, each with a product code of its own.
bash "$root/scripts/make-msi.sh" "$work/package" "$work/NorvaleQuillmark-cli.msi"
bash "$root/scripts/make-msi.sh" "$work/package" "$work/NorvaleQuillmark-cli-again.msi"

source "$root/scripts/wine-env.sh" "$work"
MSI_WORK="$work/steps" source "$root/tests/package/msi_steps.sh"
# The settings of a user who has run the window program.
mkdir -p "$(dirname "$msi_settings")"
echo '[General]' >"$msi_settings"
msi_install "$work/NorvaleQuillmark-cli.msi"
msi_reinstall "$work/NorvaleQuillmark-cli-again.msi"
msi_uninstall "$work/NorvaleQuillmark-cli-again.msi"
[ -f "$msi_settings" ] || msi_fail "the uninstall took the settings file without REMOVESETTINGS=1"
msi_say "the settings file stays"

cp "$work/package/x12-deidentify.exe" "$work/package/deidentify.exe"
bash "$root/scripts/make-msi.sh" "$work/package" "$work/NorvaleQuillmark-stand-in.msi"
msi_install "$work/NorvaleQuillmark-stand-in.msi"
msi_uninstall "$work/NorvaleQuillmark-stand-in.msi" REMOVESETTINGS=1
msi_say PASS
