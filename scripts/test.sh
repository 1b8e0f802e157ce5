#!/usr/bin/env bash
# From a fresh Debian 12 machine: installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The layout .clang-format pins, before anything is built.
bash scripts/check-format.sh
bash scripts/build.sh build -DEDI_WERROR=ON
ctest --test-dir build --output-on-failure --timeout 600
# The Debian package of that build, installed into this machine, tried and purged.
bash tests/package/deb_test.sh build
# The Windows build of the core, the command-line program and their tests, run under Wine.
bash scripts/test-windows.sh build-win
# Hardening: each fuzz target for a minute, then every test under the sanitizers.
bash scripts/fuzz.sh
bash scripts/sanitize.sh
