#!/usr/bin/env bash
# Starts the demo device app's https server on the dev origin and velmo-desktop on it.
# Without a display ($DISPLAY unset) it runs both under a private Xvfb, waits until the page
# has loaded, takes a screenshot and prints where it is; then it keeps running until Ctrl-C,
# or ends at once with --screenshot-and-exit.
#
# Usage: tools/demo-device-app/run.sh BUILD_DIR [--screenshot-and-exit]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [--screenshot-and-exit]" >&2; exit 2; }
build=$(cd "$1" && pwd)
screenshot_and_exit=0
[ "${2:-}" = "--screenshot-and-exit" ] && screenshot_and_exit=1

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
origin=$(cache_value VELMO_DEVICE_APP_ORIGIN)
cert=$(cache_value VELMO_DEV_TRUSTED_CERT)
key=$(dirname "$cert")/key.pem
shell=$build/src/velmo-desktop
if [ -z "$cert" ] || [ ! -f "$key" ]; then
  echo "$build has no development certificate; configure it with the dev preset" >&2
  exit 1
fi
[ -x "$shell" ] || { echo "$shell is not built" >&2; exit 1; }
host_port=${origin#https://}
host=${host_port%%:*}
port=443
[ "$host_port" != "$host" ] && port=${host_port##*:}

work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-demo-XXXXXX")
started=()
cleanup() {
  local pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $2 seconds until file $1 has a line matching $3.
wait_for_line() {
  local deadline=$((SECONDS + $2))
  until grep -q "$3" "$1" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then return 1; fi
    sleep 0.1
  done
}

/usr/bin/python3 -I -B "$here/serve.py" "$host" "$port" "$cert" "$key" >"$work/server.out" 2>&1 &
started+=($!)
wait_for_line "$work/server.out" 90 '^serving' || { cat "$work/server.out" >&2; exit 1; }
echo "demo device app: $origin/"

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  started+=($!)
  wait_for_line "$work/display" 30 '[0-9]' || { cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # The shell's single-instance check wants a session bus; give it a private one.
  dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$work/bus" >"$work/dbus.log" 2>&1 &
  started+=($!)
  wait_for_line "$work/bus" 30 'unix:' || { cat "$work/dbus.log" >&2; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
fi
# Development only: a root shell in a container that forbids bubblewrap's namespaces cannot
# sandbox WebKit's web process; say so to WebKit rather than fail to show anything.
if [ "$(id -u)" -eq 0 ] && ! bwrap --ro-bind / / true >/dev/null 2>&1; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi

"$shell" &
shell_pid=$!
started+=($shell_pid)

if [ $headless -eq 0 ]; then
  status=0
  wait "$shell_pid" || status=$?
  exit $status
fi

if ! wait_for_line "$work/server.out" 120 '^loaded'; then
  echo "the demo page did not load in the shell within 120 s" >&2
  exit 1
fi
sleep 1  # let the page paint its last frame
screenshot=$build/demo-device-app.png
# The shell's window when it can be told apart (no window manager here), else the screen.
window=$(xdotool search --onlyvisible --pid "$shell_pid" 2>/dev/null | head -n1 || true)
import -display "$DISPLAY" -window "${window:-root}" "$screenshot"
echo "screenshot: $screenshot"
[ $screenshot_and_exit -eq 1 ] && exit 0
echo "running on the private display $DISPLAY; press Ctrl-C to stop"
status=0
wait "$shell_pid" || status=$?
exit $status
