#!/usr/bin/env bash
# Runs a command on a private Xvfb display, then stops the server. The command gets no
# session bus (an address that leads nowhere), so nothing is started on its behalf.
# Xvfb picks a free display number itself (-displayfd), so parallel runs never collide.
set -uo pipefail

work_dir=$(mktemp -d)
mkfifo "$work_dir/display"
setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work_dir/display" 2>"$work_dir/xvfb.log" &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work_dir"
}
trap cleanup EXIT

if ! read -r display <"$work_dir/display" || [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GIO_USE_VFS=local GTK_USE_PORTAL=0
export XDG_RUNTIME_DIR="$work_dir/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work_dir/no-session-bus"
"$@"
