#!/usr/bin/env bash
# Takes the README's screenshots of the demo device app from real headless runs of the shell
# (run.sh without a display): both window sizes (the default 1180 x 820 and the smallest,
# 380 x 600), light and dark. In each run the page first starts hearing and plays the test
# tone, then signs in with the stand-in provider.
#
# Usage: tools/demo-device-app/screenshots.sh [BUILD_DIR [OUT_DIR]]   (build/dev, docs/screenshots)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/dev}
out=${2:-$root/docs/screenshots}
mkdir -p "$out"
for scheme in light dark; do
  for size in 1180x820 380x600; do
    name=demo-$size-$scheme.png
    env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER \
      bash "$here/run.sh" "$build" --screenshot-and-exit --screenshot "$out/$name" \
        --window-size "$size" --color-scheme "$scheme" --tour hearing,sign-in >/dev/null
    echo "$out/$name"
  done
done
