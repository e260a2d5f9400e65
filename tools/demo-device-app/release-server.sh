#!/usr/bin/env bash
# The demo release server: a newer demo version of velmo-desktop for the tray's "Check for
# updates" to find. It generates a minisign key pair into BUILD_DIR/demo-release/ (once; the
# build tree is never committed), writes a demo package and signs it with minisign, writes the
# release manifest, and serves both over https on the build's download host with the build's
# development certificate. It prints the command that puts the public key into the build.
#
# Usage: tools/demo-device-app/release-server.sh BUILD_DIR [VERSION] [--key-dir DIR]
#   VERSION        the demo release's version (0.9.0)
#   --key-dir DIR  sign with the existing pair DIR/key.pub, DIR/key.sec instead, and keep the
#                  release in a temporary folder (for a build that already carries that key)
#
# The demo package is a shell script that says it was installed and changes nothing: after
# "Download it now?" and a restart, the shell runs it as it would run the real installer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: $0 BUILD_DIR [VERSION] [--key-dir DIR]"
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
version=0.9.0
key_dir=
while [ $# -gt 0 ]; do
  case "$1" in
    --key-dir) key_dir=$(cd "$2" && pwd); shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) version=$1 ;;
  esac
  shift
done
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "VERSION must be MAJOR.MINOR.PATCH" >&2; exit 2; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
download_host=$(cache_value VELMO_DOWNLOAD_HOST)
cert=$(cache_value VELMO_DEV_TRUSTED_CERT)
key=$(dirname "$cert")/key.pem
if [ -z "$cert" ] || [ ! -f "$key" ]; then
  echo "$build has no development certificate; configure it with the dev preset" >&2
  exit 1
fi
command -v minisign >/dev/null || { echo "minisign is not installed (Debian package minisign)" >&2; exit 1; }
host=${download_host%%:*}
port=443
[ "$download_host" != "$host" ] && port=${download_host##*:}

if [ -n "$key_dir" ]; then
  release=$(mktemp -d "${TMPDIR:-/tmp}/velmo-demo-release-XXXXXX")
  trap 'rm -rf "$release"' EXIT
  public=$key_dir/key.pub
  secret=$key_dir/key.sec
else
  release=$build/demo-release
  public=$release/minisign.pub
  secret=$release/minisign.key
  mkdir -p "$release"
  if [ ! -f "$secret" ]; then
    # A key without a password, for this demo only.
    minisign -G -W -q -p "$public" -s "$secret" >/dev/null
  fi
fi
mkdir -p "$release/download"
pubkey=$(base64 -w0 "$public")

package=velmo-desktop-$version-linux-x86_64.run
rm -f "$release/download/"*
cat >"$release/download/$package" <<PACKAGE
#!/bin/sh
echo "Velmo demo update $version: the demo package ran with \$*; it installs nothing."
PACKAGE
chmod +x "$release/download/$package"
minisign -S -q -s "$secret" -m "$release/download/$package" -x "$release/$package.minisig" \
  -t "velmo-desktop demo release	version:$version"
signature=$(base64 -w0 "$release/$package.minisig")
cat >"$release/download/latest.json" <<JSON
{
  "version": "$version",
  "notes": "A demo release served by tools/demo-device-app/release-server.sh.",
  "pub_date": "$(date -u +%Y-%m-%dT%H:%M:%SZ)",
  "platforms": {
    "linux-x86_64-run": {
      "url": "https://$download_host/download/linux/$package",
      "signature": "$signature"
    }
  }
}
JSON

source_dir=$(cd "$here/../.." && pwd)
cat <<TEXT
Release manifest: https://$download_host/download/linux/latest.json (version $version)
Public key:       $public

Build the shell with this key, then start it and choose "Check for updates" in the tray:

  cmake -S "$source_dir" -B "$build" -DVELMO_UPDATER_PUBKEY=$pubkey
  cmake --build "$build" && "$here/run.sh" "$build"

Afterwards (and before running the tests, which expect updates off), switch them off again:

  cmake -S "$source_dir" -B "$build" -DVELMO_UPDATER_PUBKEY=
TEXT
trap 'exit 130' INT TERM
/usr/bin/python3 -I -B "$here/release_server.py" "$host" "$port" "$cert" "$key" "$release/download" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server"; rm -rf "${key_dir:+$release}"' EXIT
wait "$server"
