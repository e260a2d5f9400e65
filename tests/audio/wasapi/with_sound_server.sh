#!/bin/bash
# Runs a command (a Windows test program under wine) against a PulseAudio server of its
# own: one null sink "velmo_test" as the default output and its monitor as the default
# input, so whatever the program plays comes back on the input. Nothing of the user's
# sound setup is used; the server and its files go when the command ends.
#   with_sound_server.sh COMMAND [ARGUMENTS...]
set -euo pipefail

folder=$(mktemp -d "${TMPDIR:-/tmp}/velmo-wine-pulse-XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
trap cleanup EXIT

mkdir -p "$folder/runtime" "$folder/state" "$folder/config"
cat >"$folder/server.pa" <<PA
load-module module-native-protocol-unix socket=$folder/native auth-anonymous=1
load-module module-null-sink sink_name=velmo_test rate=48000 channels=2 format=float32le
set-default-sink velmo_test
set-default-source velmo_test.monitor
PA
export XDG_RUNTIME_DIR=$folder/runtime PULSE_RUNTIME_PATH=$folder/runtime \
  PULSE_STATE_PATH=$folder/state XDG_CONFIG_HOME=$folder/config PULSE_SERVER=unix:$folder/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  --log-target=file:"$folder/server.log" -F "$folder/server.pa" &
server_pid=$!
for _ in $(seq 600); do
  if pactl info >/dev/null 2>&1; then break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the PulseAudio server did not start:" >&2
    cat "$folder/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
pactl info >/dev/null
status=0
"$@" || status=$?
exit $status
