#!/usr/bin/env bash
# Runs a Windows program under wine in a private prefix, the build's emulator for tests:
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# The prefix is made on first use (one maker at a time). Nothing goes to the home folder:
# the Mono and Gecko installers that a new prefix would offer are off, and so is the
# desktop-menu integration that would write launchers into it. Wine's console turns each
# line break of a program's text output into CR LF; the CR is dropped so that the output
# reads as the Linux build's.
set -euo pipefail
prefix=${1:-}
# An empty WINEPREFIX is no prefix to wine, which then takes ~/.wine: only an absolute
# path of the caller's own is used.
if [[ $prefix != /* ]]; then
  echo "wine-run.sh: the wine prefix must be an absolute path, not \"$prefix\"" >&2
  exit 2
fi
shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -e "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -e "$prefix/system.reg" ]; then
      wine wineboot --init >/dev/null 2>&1
      wineserver --wait
    fi
  ) 9>"$prefix.lock"
fi
# The prefix's server, started here with its output elsewhere when none runs: one that wine
# starts itself holds the output pipe open until it ends, seconds after the last program,
# which would keep the test reported as running.
wineserver </dev/null >/dev/null 2>&1 || true
status=0
wine "$@" | sed -u 's/\r$//' || status=${PIPESTATUS[0]}
exit "$status"
