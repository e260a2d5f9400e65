#!/usr/bin/env bash
# Installs what is missing, builds the dev configuration and runs the whole test suite, then
# cross-builds the Windows configuration and runs its tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev
cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
ctest --preset windows
