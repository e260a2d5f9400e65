#!/usr/bin/env bash
# Checks that wine runs leave the home folder alone:
#   wine-home-check.sh record STATE   notes which of wine's home-folder paths exist now
#   wine-home-check.sh check STATE    fails when one of them has appeared since
set -euo pipefail
paths=("$HOME/.wine" "${XDG_DATA_HOME:-$HOME/.local/share}/applications/wine" "${XDG_CONFIG_HOME:-$HOME/.config}/menus/applications-merged")
present() { for path in "${paths[@]}"; do [ -e "$path" ] && echo "$path"; done; return 0; }
case $1 in
  record) present >"$2" ;;
  check)
    appeared=$(comm -13 <(sort "$2") <(present | sort))
    if [ -n "$appeared" ]; then
      echo "wine wrote into the home folder: $appeared" >&2
      exit 1
    fi
    echo "nothing of wine's in the home folder"
    ;;
  *) echo "usage: $0 record|check STATE" >&2; exit 2 ;;
esac
