#!/usr/bin/env bash
# Takes the README's screenshots of the demo device app from real headless runs of the shell
# (run.sh without a display): both window sizes (the default 1180 x 820 and the smallest,
# 380 x 600), light and dark. The shell starts on a deep link; the page starts hearing and
# plays the test tone, then signs in with the stand-in provider. One more shows the share sheet,
# and one the stand-in sign-in page as a browser shows it (page_shot.py, a plain WebKitGTK
# window).
#
# Usage: tools/demo-device-app/screenshots.sh [BUILD_DIR [OUT_DIR]]   (build/dev, docs/screenshots)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/dev}
out=${2:-$root/docs/screenshots}
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
origin=$(cache_value VELMO_DEVICE_APP_ORIGIN)
cert=$(cache_value VELMO_DEV_TRUSTED_CERT)
host_port=${origin#https://}
host=${host_port%%:*}
port=443
[ "$host_port" != "$host" ] && port=${host_port##*:}
# Queue behind the end-to-end tests of this machine, which take the same lock for the port
# (held by this script only: its children do not inherit the descriptor).
exec 9>"${TMPDIR:-/tmp}/velmo-e2e-port-$port.lock"
flock 9
link='velmo-desktop://join?session=8f14e45f-ceea-467f-a0e6-1a9c2b3d4e5f'
mkdir -p "$out"
shoot() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER \
    bash "$here/run.sh" "$build" --screenshot-and-exit "$@" >/dev/null 9>&-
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

# The stand-in sign-in page, with the query the shell gives it.
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-demo-shots-XXXXXX")
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT
/usr/bin/python3 -I -B "$here/serve.py" "$host" "$port" "$cert" "$(dirname "$cert")/key.pem" >"$work/server.out" 2>&1 9>&- &
pids+=($!)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 9>&- &
pids+=($!)
for _ in $(seq 2500); do
  grep -q '^serving' "$work/server.out" 2>/dev/null && grep -q '[0-9]' "$work/display" 2>/dev/null && break
  sleep 0.1
done
uri() { /usr/bin/python3 -I -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
state=8pIDcyrollWkLGM5bW67lkzDIISCu2QGDNBIpN4IfS8
authorize="https://accounts.google.com/o/oauth2/v2/auth?client_id=velmo-demo-client&response_type=code"
authorize+="&scope=openid+email+profile&redirect_uri=$(uri "$origin/")&state=$state"
authorize+="&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
address="$origin/app/windows-sign-in?port=39211&authorize=$(uri "$authorize")"
if [ "$(id -u)" -eq 0 ] && ! bwrap --ro-bind / / true >/dev/null 2>&1; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1  # see run.sh
fi
# No GPU on this display: paint on the CPU, as run.sh does.
DISPLAY=":$(head -n1 "$work/display")" GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 /usr/bin/python3 -I -B "$here/page_shot.py" \
  "$address" "$cert" "$out/demo-sign-in-page.png" 1000 760 9>&-
echo "$out/demo-sign-in-page.png"
