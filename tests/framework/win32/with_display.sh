#!/bin/bash
# Runs a command with an X display of its own (Xvfb), for wine programs that open windows:
#   with_display.sh COMMAND [ARGUMENTS...]
set -euo pipefail
folder=$(mktemp -d "${TMPDIR:-/tmp}/velmo-wine-display-XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
trap cleanup EXIT
exec 3>"$folder/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$folder/xvfb.log" 2>&1 &
server_pid=$!
for _ in $(seq 600); do
  [[ -s $folder/display ]] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$folder/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
export DISPLAY=:$(head -n1 "$folder/display")
status=0
"$@" || status=$?
exit $status
