#!/usr/bin/env bash
# The self-extracting installer in its passive mode: installs into the user's prefix
# without questions, replaces an earlier installation in place, registers the link
# handler, and on failure exits non-zero leaving the earlier installation intact.
set -euo pipefail
installer=$1 identifier=$2
[ -x "$installer" ] || { echo "no installer at $installer"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
prefix="$HOME/.local"

# Passive mode asks nothing: stdin is closed.
"$installer" --passive < /dev/null > "$work/first.log"
program="$prefix/bin/velmo-desktop"
entry="$prefix/share/applications/$identifier.desktop"
[ -x "$program" ] || { echo "program not installed"; exit 1; }
grep -qxF "Exec=\"$program\" %u" "$entry" || { echo "entry does not name $program"; grep '^Exec=' "$entry"; exit 1; }
grep -q "x-scheme-handler/velmo-desktop=$identifier.desktop" "$prefix/share/applications/mimeinfo.cache" \
  || { echo "scheme handler not registered"; exit 1; }

# A second run replaces the files in place: a new inode, the same content, nothing left over.
before=$(stat -c %i "$program")
echo "stale" > "$prefix/share/metainfo/$identifier.metainfo.xml"
"$installer" --passive < /dev/null > "$work/second.log"
[ "$(stat -c %i "$program")" != "$before" ] || { echo "program was not replaced"; exit 1; }
grep -q "<id>$identifier</id>" "$prefix/share/metainfo/$identifier.metainfo.xml" || { echo "metainfo not replaced"; exit 1; }
leftovers=$(find "$prefix" -name '*.velmo-new' -o -name '.velmo-install.*')
[ -z "$leftovers" ] || { echo "left behind: $leftovers"; exit 1; }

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

# A prefix that cannot be created fails with a message.
touch "$work/a-file"
if "$installer" --passive --prefix "$work/a-file/prefix" < /dev/null > "$work/blocked.log" 2>&1; then
  echo "installing below a file reported success"; exit 1
fi
grep -q "Velmo installer:" "$work/blocked.log" || { echo "no message"; cat "$work/blocked.log"; exit 1; }
echo "per-user installer: install, replace, refusal and failures behave"
