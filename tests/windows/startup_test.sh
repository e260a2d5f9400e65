#!/bin/bash
# The program's start under wine, in a wine prefix of its own, up to the window, which needs
# a WebView2 runtime that wine does not have:
#   startup_test.sh WINE_RUN PREFIX PROGRAM HOLDER IDENTIFIER
# - a start while another instance of the identifier runs hands its command line over and
#   ends with status 0, without reaching the window;
# - a start on its own ends with "Failed to setup app: " and the loader's error, status 1.
set -euo pipefail
[[ -n ${VELMO_TRACE:-} ]] && set -x
wine_run=$1 prefix=$2 program=$3 holder=$4 identifier=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-startup-XXXXXX")
holder_pid=
cleanup() {
  if [[ -n $holder_pid ]]; then kill "$holder_pid" 2>/dev/null || true; wait "$holder_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Wine's path of a file under the work folder (the Z: drive is the Unix root).
windows_path() { echo "Z:${1//\//\\}"; }

link="velmo-desktop://join?coach=7c9e6679-7425-40de-944b-e07fc1f090ae"
"$wine_run" "$prefix" "$holder" "$identifier" "$(windows_path "$work/ready")" "$(windows_path "$work/record")" &
holder_pid=$!
for _ in $(seq 600); do
  [[ -s $work/ready ]] && break
  kill -0 "$holder_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -s $work/ready ]] || { echo "FAIL: the stand-in instance did not start" >&2; exit 1; }

status=0
"$wine_run" "$prefix" "$program" "$link" >"$work/second.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "a second start ended with $status, not 0: $(cat "$work/second.out")"
grep -q "Failed to setup app" "$work/second.out" && fail "a second start went on to the window: $(cat "$work/second.out")"
holder_status=0
wait "$holder_pid" || holder_status=$?
holder_pid=
[[ $holder_status -eq 0 ]] || fail "the running instance got no hand-over (status $holder_status)"
if [[ -f $work/record ]]; then
  tr -d '\r' <"$work/record" | grep -qxF "$link" || fail "the hand-over lacks the deep link: $(cat "$work/record")"
else
  fail "the running instance recorded nothing"
fi

status=0
"$wine_run" "$prefix" "$program" >"$work/alone.out" 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "a start without a runtime ended with $status, not 1"
grep -q "^Failed to setup app: no WebView2 runtime: 0x80070002 (" "$work/alone.out" ||
  fail "a start without a runtime said: $(cat "$work/alone.out")"

[[ $failures -eq 0 ]] && echo "start-up under wine: all cases passed"
exit $((failures > 0))
