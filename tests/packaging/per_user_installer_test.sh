#!/usr/bin/env bash
# The self-extracting installer in its passive mode: installs into the user's folders
# without questions (the data under $XDG_DATA_HOME when it is set), replaces an earlier
# installation in place, registers the link handler where xdg-mime finds it, refuses a data
# folder the desktop does not search, and on failure exits non-zero leaving the earlier
# installation intact, and with --restart-after opens the program once the updating one has
# ended.
set -euo pipefail
installer=$1 identifier=$2
[ -x "$installer" ] || { echo "no installer at $installer"; exit 1; }
work=$(mktemp -d)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
prefix="$HOME/.local"
# A private desktop: xdg-mime's own lookup (no desktop named), no system data folders.
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION
export XDG_DATA_DIRS="$work/system-data" XDG_CONFIG_DIRS="$work/system-config"
handler() { xdg-mime query default x-scheme-handler/velmo-desktop; }

# Passive mode asks nothing: stdin is closed.
"$installer" --passive < /dev/null > "$work/first.log"
program="$prefix/bin/velmo-desktop"
entry="$prefix/share/applications/$identifier.desktop"
[ -x "$program" ] || { echo "program not installed"; exit 1; }
grep -qxF "Exec=\"$program\" %u" "$entry" || { echo "entry does not name $program"; grep '^Exec=' "$entry"; exit 1; }
[ "$(handler)" = "$identifier.desktop" ] || { echo "scheme handler not registered: '$(handler)'"; exit 1; }

# A second run replaces the files in place: a new inode, the same content, nothing left over.
before=$(stat -c %i "$program")
echo "stale" > "$prefix/share/metainfo/$identifier.metainfo.xml"
"$installer" --passive < /dev/null > "$work/second.log"
[ "$(stat -c %i "$program")" != "$before" ] || { echo "program was not replaced"; exit 1; }
grep -q "<id>$identifier</id>" "$prefix/share/metainfo/$identifier.metainfo.xml" || { echo "metainfo not replaced"; exit 1; }
leftovers=$(find "$prefix" -name '*.velmo-new' -o -name '.velmo-install.*')
[ -z "$leftovers" ] || { echo "left behind: $leftovers"; exit 1; }

# With XDG_DATA_HOME set the data goes there, the program still into ~/.local/bin, and the
# handler is registered there.
rm -rf "$HOME" && mkdir -p "$HOME"
export XDG_DATA_HOME="$work/data"
"$installer" --passive < /dev/null > "$work/xdg.log"
entry="$XDG_DATA_HOME/applications/$identifier.desktop"
[ -x "$program" ] || { echo "[XDG_DATA_HOME] program not installed"; exit 1; }
grep -qxF "Exec=\"$program\" %u" "$entry" || { echo "[XDG_DATA_HOME] no entry naming $program"; exit 1; }
[ -f "$XDG_DATA_HOME/metainfo/$identifier.metainfo.xml" ] || { echo "[XDG_DATA_HOME] no metainfo"; exit 1; }
[ ! -e "$prefix/share" ] || { echo "[XDG_DATA_HOME] wrote into $prefix/share"; find "$prefix/share"; exit 1; }
[ "$(handler)" = "$identifier.desktop" ] || { echo "[XDG_DATA_HOME] scheme handler not registered: '$(handler)'"; exit 1; }
[ -z "$(find "$XDG_DATA_HOME" -name '.velmo-install.*')" ] || { echo "[XDG_DATA_HOME] staging folder left"; exit 1; }

# A data folder the desktop does not search could not be found as the link handler: the
# installer refuses it before writing anything.
for refused in "--prefix=$work/elsewhere" "--prefix=$XDG_DATA_HOME"; do
  if "$installer" --passive "$refused" < /dev/null > "$work/refused.log" 2>&1; then
    echo "[$refused] installed where the handler cannot be found"; exit 1
  fi
  grep -q "Velmo installer: cannot register the velmo-desktop: link handler" "$work/refused.log" \
    || { echo "[$refused] no clear refusal"; cat "$work/refused.log"; exit 1; }
done
[ ! -e "$work/elsewhere" ] && [ ! -e "$XDG_DATA_HOME/bin" ] || { echo "a refused install wrote files"; exit 1; }
# The same folder is accepted once the desktop searches it.
XDG_DATA_DIRS="$work/elsewhere/share/:$XDG_DATA_DIRS" "$installer" --passive --prefix "$work/elsewhere" < /dev/null > "$work/listed.log"
[ -x "$work/elsewhere/bin/velmo-desktop" ] || { echo "not installed into a searched prefix"; exit 1; }
[ "$(XDG_DATA_DIRS="$work/elsewhere/share" handler)" = "$identifier.desktop" ] \
  || { echo "scheme handler not registered in the searched prefix"; exit 1; }
unset XDG_DATA_HOME
export XDG_DATA_DIRS="$work/system-data:$work/asked/share:$work/a-file/prefix/share"

# Without --passive and without an answer nothing is installed.
if "$installer" --prefix "$work/asked" < /dev/null > "$work/asked.log" 2>&1; then
  echo "installed without an answer"; exit 1
fi
[ ! -e "$work/asked/bin/velmo-desktop" ] || { echo "installed without an answer"; exit 1; }

# A damaged installer fails with a message and leaves the installation as it was.
checksum=$(sha256sum "$program" | cut -d' ' -f1)
head -c "$(( $(stat -c %s "$installer") / 2 ))" "$installer" > "$work/damaged.run"
chmod +x "$work/damaged.run"
if "$work/damaged.run" --passive < /dev/null > "$work/damaged.log" 2>&1; then
  echo "a damaged installer reported success"; exit 1
fi
grep -q "Velmo installer:" "$work/damaged.log" || { echo "no message from the damaged installer"; cat "$work/damaged.log"; exit 1; }
[ "$(sha256sum "$program" | cut -d' ' -f1)" = "$checksum" ] || { echo "the installation changed"; exit 1; }

# --restart-after: the installed program opens once the given process has ended, not before.
# Without a display it ends at once with its start-up failure text, which shows it ran.
opened_text="Failed to setup app: cannot open the display"
wait_for_text() { timeout 60 sh -c 'until grep -qF "$1" "$2"; do sleep 0.1; done' sh "$1" "$2"; }
sleep infinity &
holder=$!
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  "$installer" --passive --restart-after "$holder" < /dev/null > "$work/restart.log" 2>&1 &
restarting=$!
wait_for_text "is installed in" "$work/restart.log" || { echo "[restart] not installed"; cat "$work/restart.log"; exit 1; }
kill -0 "$restarting" 2>/dev/null || { echo "[restart] the installer did not wait"; cat "$work/restart.log"; exit 1; }
! grep -qF "$opened_text" "$work/restart.log" || { echo "[restart] opened before the process ended"; exit 1; }
kill "$holder"
wait "$restarting" || { echo "[restart] the installer failed"; cat "$work/restart.log"; exit 1; }
wait_for_text "$opened_text" "$work/restart.log" || { echo "[restart] the program was not opened"; cat "$work/restart.log"; exit 1; }
if "$installer" --passive --restart-after 12x < /dev/null > "$work/bad-pid.log" 2>&1; then
  echo "a process id that is no number was taken"; exit 1
fi

# A failed update puts the earlier version back and opens that one.
true & ended=$!
wait "$ended"
if env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
   "$work/damaged.run" --passive --restart-after "$ended" < /dev/null > "$work/damaged-restart.log" 2>&1; then
  echo "a damaged installer reported success"; exit 1
fi
wait_for_text "$opened_text" "$work/damaged-restart.log" \
  || { echo "[restart] the earlier version was not opened"; cat "$work/damaged-restart.log"; exit 1; }

# A prefix that cannot be created fails with a message.
touch "$work/a-file"
if "$installer" --passive --prefix "$work/a-file/prefix" < /dev/null > "$work/blocked.log" 2>&1; then
  echo "installing below a file reported success"; exit 1
fi
grep -q "Velmo installer:" "$work/blocked.log" || { echo "no message"; cat "$work/blocked.log"; exit 1; }
echo "per-user installer: install, replace, refusal and failures behave"
