#!/usr/bin/env bash
# Installs what is missing, builds the dev configuration and starts the shell on the
# bundled demo device app.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
exec bash tools/demo-device-app/run.sh build/dev
