#!/usr/bin/env bash
# Installs what is missing, builds the dev configuration and starts the shell on the
# bundled demo device app.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
if [ -x tools/demo-device-app/run.sh ]; then
  exec bash tools/demo-device-app/run.sh build/dev
fi
echo "built everything in build/dev; the shell's window and the demo device app are not ready yet"
