#!/usr/bin/env bash
# Takes the README's screenshots of the demo device app from real headless runs of the shell
# (run.sh without a display): both window sizes (the default 1180 x 820 and the smallest,
# 380 x 600), light and dark. The shell starts on a deep link; the page starts hearing and
# plays the test tone, then signs in with the stand-in provider. One more shows the share sheet.
#
# Usage: tools/demo-device-app/screenshots.sh [BUILD_DIR [OUT_DIR]]   (build/dev, docs/screenshots)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/dev}
out=${2:-$root/docs/screenshots}
link='velmo-desktop://join?session=8f14e45f-ceea-467f-a0e6-1a9c2b3d4e5f'
mkdir -p "$out"
shoot() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER \
    bash "$here/run.sh" "$build" --screenshot-and-exit "$@" >/dev/null
}
for scheme in light dark; do
  for size in 1180x820 380x600; do
    name=demo-$size-$scheme.png
    shoot --screenshot "$out/$name" --window-size "$size" --color-scheme "$scheme" --tour hearing,sign-in \
      --link "$link"
    echo "$out/$name"
  done
done
shoot --screenshot "$out/demo-share-sheet.png" --tour share
echo "$out/demo-share-sheet.png"
