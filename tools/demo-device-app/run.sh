#!/usr/bin/env bash
# Starts the demo device app's https server on the dev origin and velmo-desktop on it.
# Without a display ($DISPLAY unset) it runs both under a private Xvfb, with a private sound
# server (a null sink as the default output) and a stand-in default browser that answers the
# demo sign-in page; it waits until the page reports that it has been painted, takes a
# screenshot of the window (retrying while the picture is one flat colour) and prints where it
# is; then it keeps running until Ctrl-C, or ends at once with --screenshot-and-exit. At exit
# it stops the shell and waits for all of its processes (WebKit's web and network processes
# too) before it removes its private folders.
#
# Usage: tools/demo-device-app/run.sh BUILD_DIR [--screenshot-and-exit] [OPTION...]
#   --screenshot FILE        where the headless screenshot goes (BUILD_DIR/demo-device-app.png)
#   --window-size WxH        resize the window before the screenshot (e.g. 380x600)
#   --color-scheme dark      the dark colour scheme (GTK's dark theme variant, which WebKit
#                            passes to the page as prefers-color-scheme)
#   --tour STEP,STEP...      the page clicks through these steps first: hearing, sign-in, share,
#                            stop (ends hearing), rest (counts the animation frames it asks
#                            for during 3 s)
#   --link LINK              start the shell with a deep link (velmo-desktop://join?session=<uuid>)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: $0 BUILD_DIR [--screenshot-and-exit] [--screenshot FILE] [--window-size WxH] [--color-scheme light|dark] [--tour STEPS] [--link LINK]"
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
screenshot_and_exit=0
screenshot=$build/demo-device-app.png
window_size=
color_scheme=light
tour=
shell_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot-and-exit) screenshot_and_exit=1 ;;
    --screenshot) screenshot=$(realpath -m "$2"); shift ;;
    --window-size) window_size=$2; shift ;;
    --color-scheme) color_scheme=$2; shift ;;
    --tour) tour=$2; shift ;;
    --link) shell_args=("$2"); shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
case "$color_scheme" in light|dark) ;; *) echo "$usage" >&2; exit 2 ;; esac
[ -z "$window_size" ] || [[ "$window_size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }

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
# The process $1 and all of its descendants.
process_tree() {
  local child
  echo "$1"
  for child in $(pgrep -P "$1" 2>/dev/null); do process_tree "$child"; done
}
# True while one of the processes $@ exists and has not ended (a zombie has ended).
any_running() {
  local pid state
  for pid in "$@"; do
    state=$(sed -n 's/^.*) \([A-Z]\).*$/\1/p' "/proc/$pid/stat" 2>/dev/null) || continue
    [ -n "$state" ] && [ "$state" != Z ] && return 0
  done
  return 1
}
# Waits up to $1 seconds until none of the processes $2... runs.
wait_until_ended() {
  local deadline=$((SECONDS + $1))
  shift
  while any_running "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
cleanup() {
  local pid tree
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    # Taken before the stop: WebKit's web and network processes are the shell's children and
    # end by themselves once it is gone, and they write into the private cache folder until then.
    tree=$(process_tree "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # shellcheck disable=SC2086 # one process id per word
    if ! wait_until_ended 10 $tree; then
      kill -KILL $tree 2>/dev/null || true
      wait_until_ended 5 $tree || true
    fi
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

# The shell's single-instance check wants a session bus; without one, a private one. It must
# be there before anything that may look for a bus (the sound server, the shell): a D-Bus
# client that finds none on an X display starts one itself (dbus-launch --autolaunch), which
# outlives the run.
start_private_bus() {
  [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 0
  dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$work/bus" >"$work/dbus.log" 2>&1 &
  started+=($!)
  wait_for_line "$work/bus" 30 'unix:' || { cat "$work/dbus.log" >&2; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
}

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  started+=($!)
  wait_for_line "$work/display" 30 '[0-9]' || { cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11
  # A private desktop: its own data folders, with the stand-in browser as the default
  # handler for https addresses.
  export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache GSETTINGS_BACKEND=memory
  # This display has no GPU. WebKit would composite and paint with OpenGL there, which Mesa
  # runs on the CPU (llvmpipe), compiling some seventy shader programs for the first paint
  # into the (here always empty) private cache folder: the page appeared seconds after it
  # had loaded, and every frame cost several cores. Without the DMA-BUF renderer WebKit paints
  # on the CPU directly and uses no OpenGL at all.
  export WEBKIT_DISABLE_DMABUF_RENDERER=1
  mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  cat >"$XDG_DATA_HOME/applications/velmo-demo-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Velmo demo browser
Exec=/usr/bin/python3 -I -B "$here/demo_browser.py" "$cert" "$work/browser.log" %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
EOF
  printf '[Default Applications]\nx-scheme-handler/https=velmo-demo-browser.desktop\nx-scheme-handler/http=velmo-demo-browser.desktop\n' \
    | tee "$XDG_CONFIG_HOME/mimeapps.list" >"$XDG_DATA_HOME/applications/mimeapps.list"
  start_private_bus
  # A private sound server whose default output is a null sink: the shell hears its monitor,
  # and the demo server's test tone plays into it.
  if command -v pulseaudio >/dev/null; then
    mkdir -p -m 700 "$work/pulse"
    export PULSE_RUNTIME_PATH=$work/pulse PULSE_STATE_PATH=$work/pulse/state PULSE_SERVER=unix:$work/pulse/native
    printf 'load-module module-native-protocol-unix socket=%s auth-anonymous=1\nload-module module-null-sink sink_name=demo_output\nset-default-sink demo_output\n' \
      "$work/pulse/native" >"$work/pulse.pa"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F "$work/pulse.pa" >"$work/pulse.log" 2>&1 &
    started+=($!)
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  fi
fi
if [ "$color_scheme" = dark ]; then
  export GTK_THEME=Adwaita:dark
fi
start_private_bus
# Development only: a root shell in a container that forbids bubblewrap's namespaces cannot
# sandbox WebKit's web process; say so to WebKit rather than fail to show anything.
if [ "$(id -u)" -eq 0 ] && ! bwrap --ro-bind / / true >/dev/null 2>&1; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi

# The server plays the test tone, so it starts inside the same sound session as the shell.
server_args=("$host" "$port" "$cert" "$key")
[ -n "$tour" ] && server_args+=(--tour "$tour")
/usr/bin/python3 -I -B "$here/serve.py" "${server_args[@]}" >"$work/server.out" 2>&1 &
started+=($!)
wait_for_line "$work/server.out" 250 '^serving' || { cat "$work/server.out" >&2; exit 1; }
echo "demo device app: $origin/"

"$shell" "${shell_args[@]}" &
shell_pid=$!
started+=($shell_pid)

if [ $headless -eq 0 ]; then
  # What the page reports (script errors, policy violations) shows in this terminal.
  tail -n +1 -F --pid=$$ "$work/server.out" 2>/dev/null | sed -u -n 's/^page-error /demo page problem: /p' >&2 &
  started+=($!)
  status=0
  wait "$shell_pid" || status=$?
  exit $status
fi

if ! wait_for_line "$work/server.out" 120 '^loaded'; then
  echo "the demo page did not load in the shell within 120 s" >&2
  exit 1
fi
# The shell's window when it can be told apart (no window manager here).
window=$(xdotool search --onlyvisible --pid "$shell_pid" 2>/dev/null | head -n1 || true)
painted='^painted '
if [ -n "$window_size" ] && [ -n "$window" ]; then
  xdotool windowsize "$window" "${window_size%x*}" "${window_size#*x}"
  painted="^painted $window_size\$"
fi
if ! wait_for_line "$work/server.out" 60 "$painted"; then
  echo "the demo page was not painted${window_size:+ at $window_size} within 60 s" >&2
  exit 1
fi
if [ -n "$tour" ] && ! wait_for_line "$work/server.out" 60 '^tour-done'; then
  echo "the demo page did not finish its tour within 60 s" >&2
  exit 1
fi
mkdir -p "$(dirname "$screenshot")"
# The screen's pixels in the window's area, so that a dialog over the window (the share
# sheet) shows too; the whole screen when the window cannot be told apart. The page has
# painted its frame, but the window may show it a moment later: until then the picture is
# one flat colour, so take it again (for at most 30 s) while it has hardly any colours.
crop=()
if [ -n "$window" ]; then
  eval "$(xdotool getwindowgeometry --shell "$window")"
  crop=(-crop "${WIDTH}x${HEIGHT}+${X}+${Y}")
fi
shot_deadline=$((SECONDS + 30))
while :; do
  import -display "$DISPLAY" -window root "${crop[@]}" +repage "$work/screenshot.png"
  colours=$(identify -format '%k' "$work/screenshot.png")
  [ "$colours" -gt 16 ] && break
  if [ $SECONDS -ge $shot_deadline ]; then
    echo "the window still showed $colours colours 30 s after the page was painted" >&2
    exit 1
  fi
  sleep 0.2
done
mv "$work/screenshot.png" "$screenshot"
echo "screenshot: $screenshot"
[ -n "$tour" ] && sed -n 's/^tour-done /tour: /p' "$work/server.out"
if grep -q '^page-error' "$work/server.out"; then
  echo "the demo page reported problems:" >&2
  sed -n 's/^page-error /  /p' "$work/server.out" >&2
  exit 3
fi
[ $screenshot_and_exit -eq 1 ] && exit 0
echo "running on the private display $DISPLAY; press Ctrl-C to stop"
status=0
wait "$shell_pid" || status=$?
exit $status
