#!/usr/bin/env bash
# Makes Debian's source packages reachable for `apt-get source` (sudo only when not root):
# adds a deb-src entry beside each Debian deb entry that has none, then updates the lists.
# Does nothing when source entries are already there.
set -euo pipefail
if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
  exit 0
fi
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
added=0
for file in /etc/apt/sources.list.d/*.sources; do
  [ -e "$file" ] || continue
  grep -q '^URIs:.*debian' "$file" || continue
  target=/etc/apt/sources.list.d/velmo-desktop-src-$(basename "$file")
  [ -e "$target" ] && continue
  # The same stanzas with the source type.
  sed -e 's/^Types:.*/Types: deb-src/' "$file" | "${as_root[@]}" tee "$target" >/dev/null
  added=1
done
if [ -e /etc/apt/sources.list ] && ! [ -e /etc/apt/sources.list.d/velmo-desktop-src.list ]; then
  lines=$(sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list)
  if [ -n "$lines" ]; then
    printf '%s\n' "$lines" | "${as_root[@]}" tee /etc/apt/sources.list.d/velmo-desktop-src.list >/dev/null
    added=1
  fi
fi
[ "$added" -eq 1 ] || { echo "no Debian package source to add a deb-src entry to" >&2; exit 1; }
"${as_root[@]}" apt-get update -q
