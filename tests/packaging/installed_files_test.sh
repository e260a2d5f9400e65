#!/usr/bin/env bash
# cmake --install into a private prefix lays out a Freedesktop installation whose entry
# and metainfo validate, and the desktop's handler for velmo-desktop: links is that entry;
# in a prefix with a space, &, |, % and the like the entry still starts the program.
set -euo pipefail
build_dir=$1 identifier=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log"

entry="$prefix/share/applications/$identifier.desktop"
metainfo="$prefix/share/metainfo/$identifier.metainfo.xml"
for f in "$prefix/bin/velmo-desktop" "$entry" "$metainfo" \
         "$prefix/share/icons/hicolor/32x32/apps/$identifier.png" \
         "$prefix/share/icons/hicolor/128x128/apps/$identifier.png"; do
  [ -e "$f" ] || { echo "missing after install: $f"; exit 1; }
done
desktop-file-validate "$entry"
appstreamcli validate --no-net "$metainfo"

grep -qxF "Exec=\"$prefix/bin/velmo-desktop\" %u" "$entry" || { echo "Exec does not name the installed program"; grep Exec "$entry"; exit 1; }
grep -qx "MimeType=x-scheme-handler/velmo-desktop;" "$entry" || { echo "no velmo-desktop scheme"; exit 1; }

# The handler as the desktop sees it, in a private XDG environment.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_DIRS="$prefix/share:/usr/share"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
update-desktop-database "$prefix/share/applications"
handler=$(gio mime x-scheme-handler/velmo-desktop | sed -n 's/^Default application for .*: //p')
[ "$handler" = "$identifier.desktop" ] || { echo "handler is '$handler', expected $identifier.desktop"; gio mime x-scheme-handler/velmo-desktop; exit 1; }

# A prefix whose name the Exec= line must quote and escape: the desktop starts the program.
odd="$work/a b&c|100% \$x \`y\`"
cmake --install "$build_dir" --prefix "$odd" > "$work/odd.log"
odd_entry="$odd/share/applications/$identifier.desktop"
desktop-file-validate "$odd_entry"
mkfifo "$work/started"
printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$#" "$@" > "%s"\n' "$work/started" > "$odd/bin/velmo-desktop"
link='velmo-desktop://join?session=8f14e45f-ceea-467f-a0e6-1a9c2b3d4e5f'
(unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS; gio launch "$odd_entry" "$link") > "$work/launch.log" 2>&1 \
  || { echo "gio launch failed"; cat "$work/launch.log"; grep '^Exec=' "$odd_entry"; exit 1; }
started=$(timeout 60 cat "$work/started")
expected=$(printf '%s\n' "$odd/bin/velmo-desktop" 1 "$link")
[ "$started" = "$expected" ] || { echo "started as: $started"; grep '^Exec=' "$odd_entry"; exit 1; }
echo "installed files validate; handler $handler"
