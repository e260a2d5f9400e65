#!/usr/bin/env bash
# Download, verify and stage of a package (100 MB unless SIZE_MB says otherwise) from a
# loopback https server, beside curl saving the same file, flushing it to the disk and
# `minisign -V` verifying it, in one run. Reports both times, the ratio, and the updater
# process's peak memory.
#   [SIZE_MB=N] bash bench/update_download.sh [BUILD_DIR]   (default build/dev; needs the dev preset)
# Goal: at most 1.0 times curl + flush + minisign -V (the staged file is flushed, so that is
# the fair reference; the time without the flush is shown too), and peak memory under 32 MB
# whatever the package size.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/dev}"
client="$build/bench/update_download_client"
cert="$build/dev-tls/cert.pem"
key="$build/dev-tls/key.pem"
[ -x "$client" ] || { echo "build $client first (cmake --build --preset dev)" >&2; exit 1; }
[ -f "$cert" ] && [ -f "$key" ] || { echo "no development certificate in $build/dev-tls" >&2; exit 1; }

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

size_mb="${SIZE_MB:-100}"
mkdir -p "$work/root/download/linux"
package="$work/root/download/linux/velmo-1.0.0.run"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$package"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" > /dev/null
minisign -S -s "$work/key.sec" -m "$package" -x "$work/package.minisig" -t "timestamp:0	version:1.0.0" > /dev/null
pubkey="$(base64 -w0 < "$work/key.pub")"
signature="$(base64 -w0 < "$work/package.minisig")"

# The server: Python's http.server over TLS with the development certificate, on a free port.
/usr/bin/python3 -I - "$work/root" "$cert" "$key" > "$work/port" <<'PY' &
import functools, http.server, ssl, sys
root, cert, key = sys.argv[1:4]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=root)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
base="https://localhost:$port/download/linux"
printf '{"version":"1.0.0","platforms":{"linux-x86_64":{"url":"%s/velmo-1.0.0.run","signature":"%s"}}}' \
  "$base" "$signature" > "$work/root/download/linux/latest.json"

now() { date +%s.%N; }
# Warm the page cache and the server once.
curl -sS --cacert "$cert" -o /dev/null "$base/velmo-1.0.0.run"

t0=$(now)
curl -sS --cacert "$cert" -o "$work/curl.run" "$base/velmo-1.0.0.run"
minisign -V -q -p "$work/key.pub" -x "$work/package.minisig" -m "$work/curl.run"
t1=$(now)
reference=$(echo "$t1 - $t0" | bc -l)
# The same with the saved file flushed to the disk, as the staged file is.
rm -f "$work/curl.run"
t0=$(now)
curl -sS --cacert "$cert" -o "$work/curl.run" "$base/velmo-1.0.0.run"
sync "$work/curl.run"
minisign -V -q -p "$work/key.pub" -x "$work/package.minisig" -m "$work/curl.run"
t1=$(now)
reference_synced=$(echo "$t1 - $t0" | bc -l)

"$client" "$base/latest.json" "$pubkey" "$work/staged/updates/pending" > "$work/client.out"
updater_seconds=$(awk '/^seconds/ {print $2}' "$work/client.out")
peak_kb=$(awk '/^peak_kb / {print $2}' "$work/client.out")
package_kb=$((size_mb * 1024))
cmp -s <(tail -c +"$(( $(head -1 "$work/staged/updates/pending" | wc -c) + 1 ))" "$work/staged/updates/pending") "$package" \
  || { echo "the staged package differs from the served one" >&2; exit 1; }

printf 'package: %d MB\n' "$size_mb"
printf 'curl + minisign -V:            %.3f s (with the file flushed to disk: %.3f s)\n' "$reference" \
  "$reference_synced"
printf 'updater download+verify+stage: %.3f s (download and verify %.3f s, stage with fsync %.3f s)\n' \
  "$updater_seconds" "$(awk '/^download_verify_seconds/ {print $2}' "$work/client.out")" \
  "$(awk '/^stage_seconds/ {print $2}' "$work/client.out")"
printf 'ratio:                         %.2f against the flushed reference (goal <= 1.0); %.2f without the flush\n' \
  "$(echo "$updater_seconds / $reference_synced" | bc -l)" "$(echo "$updater_seconds / $reference" | bc -l)"
printf 'peak memory:                   %d kB = %.1f MB, %.3f x the package (goal < 32 MB)\n' "$peak_kb" \
  "$(echo "$peak_kb / 1024" | bc -l)" "$(echo "$peak_kb / $package_kb" | bc -l)"
