#!/usr/bin/env bash
# The program on a real Wayland compositor (sway, headless, software rendering): its window's
# app_id is the desktop entry's id, and a second start, plain or with a link, has the running
# instance activate its window with the token the launcher gave the second process
# (XDG_ACTIVATION_TOKEN), as the client's own protocol log (WAYLAND_DEBUG) shows. sway
# refuses to run as root, so as root the compositor and the program run as "nobody", from a
# copy of the program in a private folder.
set -euo pipefail
program=$1 identifier=$2
[ -x "$program" ] || { echo "no program at $program"; exit 1; }
command -v sway > /dev/null || { echo "sway is not installed (scripts/packages.txt)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime" "$work/home"
cp "$program" "$work/velmo-desktop"
printf 'output HEADLESS-1 resolution 1280x800\n' > "$work/sway.conf"

cat > "$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
# Inside a private session bus: the compositor, the running instance and two second starts.
set -euo pipefail
work=$1 identifier=$2
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/data"
export XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" GSETTINGS_BACKEND=memory
export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
unset DISPLAY WAYLAND_DISPLAY XDG_ACTIVATION_TOKEN DESKTOP_STARTUP_ID
sway -c "$work/sway.conf" > "$work/sway.log" 2>&1 &
compositor=$!
running=
trap '[ -z "$running" ] || kill "$running" 2>/dev/null || true; kill "$compositor" 2>/dev/null || true' EXIT
timeout 60 sh -c 'until [ -S "$1/wayland-1" ] && [ -S "$1/sway-ipc.$(id -u).$2.sock" ]; do sleep 0.1; done' \
  sh "$XDG_RUNTIME_DIR" "$compositor" || { echo "sway did not start"; cat "$work/sway.log"; exit 1; }
export WAYLAND_DISPLAY=wayland-1 GDK_BACKEND=wayland SWAYSOCK="$XDG_RUNTIME_DIR/sway-ipc.$(id -u).$compositor.sock"

WAYLAND_DEBUG=1 "$work/velmo-desktop" > "$work/running.out" 2> "$work/running.log" &
running=$!
timeout 90 sh -c 'until swaymsg -t get_tree 2>/dev/null | grep -qF "\"app_id\": \"$1\""; do sleep 0.2; done' sh "$identifier" \
  || { echo "no window with the app_id $identifier"; swaymsg -t get_tree | grep app_id; exit 1; }

link="velmo-desktop://join?session=8f14e45f-ceea-467f-a0e6-1a9c2b3d4e5f"
for start in plain link; do
  token="velmo-test-token-$start-$RANDOM"
  arguments=()
  [ "$start" = plain ] || arguments=("$link")
  XDG_ACTIVATION_TOKEN="$token" "$work/velmo-desktop" "${arguments[@]}" > "$work/second.out" 2>&1 \
    || { echo "[$start] the second start failed"; cat "$work/second.out"; exit 1; }
  timeout 30 sh -c 'until grep -qE "xdg_activation_v1@[0-9]+\.activate\(\"$1\", wl_surface@[0-9]+\)" "$2"; do sleep 0.1; done' \
    sh "$token" "$work/running.log" \
    || { echo "[$start] the window was not activated with $token"; grep -F activate "$work/running.log" || true; exit 1; }
done
echo "Wayland: app_id $identifier, and each second start activates the window with the launcher's token"
SESSION
chmod 0755 "$work/session.sh"

if [ "$(id -u)" = 0 ]; then
  chown -R nobody:nogroup "$work"
  chmod 0755 "$work"
  exec_as=(runuser -u nobody --)
else
  exec_as=()
fi
(cd "$work" && "${exec_as[@]}" env -i PATH="$PATH" LANG=C.UTF-8 dbus-run-session -- "$work/session.sh" "$work" "$identifier")
