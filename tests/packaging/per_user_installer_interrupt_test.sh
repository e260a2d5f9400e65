#!/usr/bin/env bash
# The per-user installer interrupted in the middle of replacing an earlier installation
# (INT, TERM or HUP after it has replaced at least one file), or failing on one file: every
# earlier file is back as it was, no file of the new version is left, the staging folder
# with the backups is gone, and the message names the file that failed.
set -euo pipefail
installer=$1 identifier=$2
[ -x "$installer" ] || { echo "no installer at $installer"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
prefix="$HOME/.local"
mkdir -p "$HOME"

# The earlier installation: this installer's files, each marked so that a file of the new
# version is told from the earlier one, less one icon that only the new version has.
"$installer" --passive < /dev/null > "$work/first.log"
added_icon="$prefix/share/icons/hicolor/128x128/apps/$identifier.png"
while IFS= read -r file; do echo "earlier version" >> "$file"; done < <(find "$prefix" -type f)
rm "$added_icon"
snapshot() { (cd "$prefix" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
snapshot > "$work/earlier.sums"
[ -s "$work/earlier.sums" ] || { echo "nothing installed"; exit 1; }

expect_earlier_installation() {
  local what=$1
  snapshot > "$work/now.sums"
  diff -u "$work/earlier.sums" "$work/now.sums" || { echo "$what: the earlier installation changed"; exit 1; }
  [ ! -e "$added_icon" ] || { echo "$what: a file of the new version was left"; exit 1; }
  local leftovers
  leftovers=$(find "$prefix" -name '*.velmo-new' -o -name '.velmo-install.*')
  [ -z "$leftovers" ] || { echo "$what: left behind: $leftovers"; exit 1; }
}

# A cp that, on its second copy of a new file into place, tells the test it got there and
# waits for the test's go-ahead before copying: by then one file has been replaced.
real_cp=$(command -v cp)
mkdir "$work/shim"
cat > "$work/shim/cp" <<SHIM
#!/usr/bin/env bash
last=\${!#}
if [[ \$last == *.velmo-new ]]; then
  count=\$(( \$(cat "$work/count" 2>/dev/null || echo 0) + 1 ))
  echo "\$count" > "$work/count"
  if [ "\$count" = 2 ]; then
    echo reached > "$work/reached"
    read -r _ < "$work/go"
  fi
fi
exec "$real_cp" "\$@"
SHIM
chmod +x "$work/shim/cp"

# Job control, so that the installer started in the background does not ignore INT.
set -m
for signal in INT TERM HUP; do
  rm -f "$work/count" "$work/reached" "$work/go"
  mkfifo "$work/reached" "$work/go"
  PATH="$work/shim:$PATH" "$installer" --passive < /dev/null > "$work/$signal.log" 2>&1 &
  pid=$!
  read -r _ < "$work/reached"
  kill "-$signal" "$pid"
  echo go > "$work/go"
  status=0
  wait "$pid" || status=$?
  [ "$status" != 0 ] || { echo "$signal: the interrupted installer reported success"; exit 1; }
  grep -q "Velmo installer: interrupted; the earlier installation is unchanged" "$work/$signal.log" \
    || { echo "$signal: no message"; cat "$work/$signal.log"; exit 1; }
  expect_earlier_installation "$signal"
done
set +m

# A file that cannot be kept (a folder stands at its place): the installer stops there, puts
# back what it had replaced, and names that file, not the last one it put back.
blocked="$prefix/share/metainfo/$identifier.metainfo.xml"
mv "$blocked" "$work/metainfo.xml"
mkdir -p "$blocked/inside"
snapshot > "$work/earlier.sums"
if "$installer" --passive < /dev/null > "$work/blocked.log" 2>&1; then
  echo "installing over a folder reported success"; exit 1
fi
grep -qxF "Velmo installer: cannot keep a copy of $blocked; the earlier installation is unchanged" "$work/blocked.log" \
  || { echo "the message does not name $blocked"; cat "$work/blocked.log"; exit 1; }
expect_earlier_installation "blocked"
[ -d "$blocked/inside" ] || { echo "the folder in the way was touched"; exit 1; }
echo "per-user installer: interrupted by INT, TERM and HUP and failing on one file, it rolls back"
