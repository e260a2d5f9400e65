#!/usr/bin/env bash
# The demo release server: a newer demo version of velmo-desktop for the tray's "Check for
# updates" to find. It generates a minisign key pair into BUILD_DIR/demo-release/ (once; the
# build tree is never committed), writes the release packages and signs them with minisign,
# writes a release manifest for each platform, and serves them over https on the build's
# download host with the build's development certificate. It prints the command that puts
# the public key into the build.
#
# Usage: tools/demo-device-app/release-server.sh BUILD_DIR [VERSION] [--key-dir DIR]
#                                                [--windows-installer FILE]
#   VERSION        the demo release's version (0.9.0)
#   --key-dir DIR  sign with the existing pair DIR/key.pub, DIR/key.sec instead, and keep the
#                  release in a temporary folder (for a build that already carries that key)
#   --windows-installer FILE
#                  the Windows release's package; by default, for a Windows build tree, its
#                  own installer (cmake --build BUILD_DIR --target velmo-installer)
#
# Linux: /download/linux/latest.json offers a demo package, a shell script that says it was
# installed and changes nothing: after "Download it now?" and a restart, the shell runs it as
# it would run the real installer.
# Windows (a Windows build tree, or --windows-installer): /download/windows/latest.json
# offers the NSIS installer under the demo version's name. The program inside is the one the
# installer was built with, so after the update a later check offers the demo version again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: $0 BUILD_DIR [VERSION] [--key-dir DIR] [--windows-installer FILE]"
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
version=0.9.0
key_dir=
windows_installer=
while [ $# -gt 0 ]; do
  case "$1" in
    --key-dir) key_dir=$(cd "$2" && pwd); shift ;;
    --windows-installer)
      [ -f "${2:-}" ] || { echo "--windows-installer: ${2:-(none)} is not a file" >&2; exit 2; }
      windows_installer=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
      shift ;;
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
# A Windows build tree (the windows preset) releases its own installer.
windows_build=
if grep -qs 'CMAKE_SYSTEM_NAME "Windows"' "$build"/CMakeFiles/*/CMakeSystem.cmake; then
  windows_build=1
  if [ -z "$windows_installer" ]; then
    windows_installer=$(ls -t "$build"/packaging/windows/velmo-desktop-*-windows-x86_64-setup.exe 2>/dev/null |
      head -n 1) || true
  fi
fi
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
rm -rf "$release/download"
mkdir -p "$release/download/linux"
pubkey=$(base64 -w0 "$public")
source_dir=$(cd "$here/../.." && pwd)
if [ -n "$windows_build" ] && [ -z "$windows_installer" ]; then
  # The key exists now, so the first installer can already carry it.
  cat >&2 <<TEXT
$build has no Windows installer yet. Make it with this release's key, then start this again:

  cmake -S "$source_dir" -B "$build" -DVELMO_UPDATER_PUBKEY=$pubkey
  cmake --build "$build" --target velmo-installer
TEXT
  exit 1
fi
pub_date=$(date -u +%Y-%m-%dT%H:%M:%SZ)

# sign FOLDER PACKAGE: the package's minisign signature, in Base64, with the version in its
# trusted comment (the updater requires it to name the offered version).
sign() {
  minisign -S -q -s "$secret" -m "$release/download/$1/$2" -x "$release/$2.minisig" \
    -t "velmo-desktop demo release	version:$version"
  base64 -w0 "$release/$2.minisig"
}
# manifest FOLDER PLATFORM PACKAGE: FOLDER/latest.json offering PACKAGE for PLATFORM.
manifest() {
  local signature
  signature=$(sign "$1" "$3")
  cat >"$release/download/$1/latest.json" <<JSON
{
  "version": "$version",
  "notes": "A demo release served by tools/demo-device-app/release-server.sh.",
  "pub_date": "$pub_date",
  "platforms": {
    "$2": {
      "url": "https://$download_host/download/$1/$3",
      "signature": "$signature"
    }
  }
}
JSON
}

package=velmo-desktop-$version-linux-x86_64.run
cat >"$release/download/linux/$package" <<PACKAGE
#!/bin/sh
echo "Velmo demo update $version: the demo package ran with \$*; it installs nothing."
PACKAGE
chmod +x "$release/download/linux/$package"
manifest linux linux-x86_64-run "$package"

if [ -n "$windows_installer" ]; then
  mkdir -p "$release/download/windows"
  windows_package=velmo-desktop-$version-windows-x86_64-setup.exe
  cp "$windows_installer" "$release/download/windows/$windows_package"
  manifest windows windows-x86_64-nsis "$windows_package"
fi

echo "Release manifest: https://$download_host/download/linux/latest.json (version $version)"
if [ -n "$windows_installer" ]; then
  echo "Release manifest: https://$download_host/download/windows/latest.json (version $version)"
  echo "Windows package:  $windows_installer"
fi
echo "Public key:       $public"
echo
if [ -n "$windows_build" ]; then
  cat <<TEXT
Build the program and its installer with this key, install it on Windows (the README's
manual test says how to reach this server from there), then choose "Check for updates" in
the tray:

  cmake -S "$source_dir" -B "$build" -DVELMO_UPDATER_PUBKEY=$pubkey
  cmake --build "$build" --target velmo-installer

The installer served is the one found when this server started: start it again after
building, so that it serves the installer that carries the key.
TEXT
else
  cat <<TEXT
Build the shell with this key, then start it and choose "Check for updates" in the tray:

  cmake -S "$source_dir" -B "$build" -DVELMO_UPDATER_PUBKEY=$pubkey
  cmake --build "$build" && "$here/run.sh" "$build"
TEXT
fi
cat <<TEXT

Afterwards (and before running the tests, which expect updates off), switch them off again:

  cmake -S "$source_dir" -B "$build" -DVELMO_UPDATER_PUBKEY=
TEXT
trap 'exit 130' INT TERM
/usr/bin/python3 -I -B "$here/release_server.py" "$host" "$port" "$cert" "$key" "$release/download" &
server=$!
# The server has usually ended by now (a stop signals the whole group): under `set -e` a
# failing kill or wait would end the trap before the temporary release is removed.
trap 'kill "$server" 2>/dev/null || true; wait "$server" || true; rm -rf "${key_dir:+$release}"' EXIT
wait "$server"
