#!/usr/bin/env bash
# Installs what is missing, builds what the demo needs from the dev configuration (the shell
# and the tools, not the tests, fuzz targets and benchmarks) and starts the shell on the
# bundled demo device app. Arguments go to tools/demo-device-app/run.sh (for example
# --screenshot-and-exit).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset demo -j "$(nproc)"
exec bash tools/demo-device-app/run.sh build/dev "$@"
