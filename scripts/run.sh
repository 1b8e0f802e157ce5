#!/usr/bin/env bash
# From a fresh Debian 12 machine: installs what is missing, builds, and opens the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
exec build/edi/prod/deidentify/norvale-quillmark "$@"
