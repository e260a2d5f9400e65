#!/usr/bin/env bash
# The per-user installer in a home folder whose name has characters that a desktop entry's
# Exec= line must quote or escape (space, &, |, %, $, quotes, backquote, backslash): the
# entry validates, and the desktop starts the installed program from it with the link as its
# only argument.
set -euo pipefail
installer=$1 identifier=$2
[ -x "$installer" ] || { echo "no installer at $installer"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
link='velmo-desktop://join?session=8f14e45f-ceea-467f-a0e6-1a9c2b3d4e5f'

cases=(
  'home with space'
  'a&b|c'
  '100% %u %f'
  'cost $HOME `id` "q" '"'s'"
  'back\slash\\two'
)
for name in "${cases[@]}"; do
  export HOME="$work/$name"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_DIRS="$HOME/.local/share"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  mkdir -p "$HOME" "$XDG_CONFIG_HOME"
  "$installer" --passive < /dev/null > "$work/install.log" 2>&1 || { echo "[$name] install failed"; cat "$work/install.log"; exit 1; }
  program="$HOME/.local/bin/velmo-desktop"
  entry="$HOME/.local/share/applications/$identifier.desktop"
  [ -x "$program" ] || { echo "[$name] program not installed"; exit 1; }
  desktop-file-validate "$entry" || { echo "[$name] the entry does not validate"; grep '^Exec=' "$entry"; exit 1; }

  # The installed program's place taken by a recorder of how it was started.
  rm -f "$work/started"
  mkfifo "$work/started"
  printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$#" "$@" > "%s"\n' "$work/started" > "$program"
  gio launch "$entry" "$link" > "$work/launch.log" 2>&1 || { echo "[$name] gio launch failed"; cat "$work/launch.log"; exit 1; }
  mapfile -t started < <(timeout 60 cat "$work/started")
  expected=("$program" 1 "$link")
  [ "${started[*]-}" = "${expected[*]}" ] \
    || { echo "[$name] started as: ${started[*]-nothing}"; echo "expected: ${expected[*]}"; grep '^Exec=' "$entry"; exit 1; }
  rm -rf "$HOME"
done
echo "per-user installer: the entry starts the program in ${#cases[@]} home folders with special characters"
