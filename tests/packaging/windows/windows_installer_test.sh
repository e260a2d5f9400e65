#!/usr/bin/env bash
# The per-user Windows installer under wine, each case in a fresh prefix of its own:
# a passive install (progress window on a private X server, no question) puts the program,
# the uninstaller and the Start-menu entry in the user's folders and registers the link
# scheme and the uninstall entry under HKCU, and opens the installed program once done only
# when asked to (/RESTARTAFTER=); a second version replaces the first in place,
# also when the first went to a folder of the user's choice; a silent install needs no
# display at all; the uninstaller takes everything away again, the staged update and its own
# temporary copy included, and leaves the webview's data. An interactive install tells the
# user of a missing WebView2 runtime before anything else, and only when the runtime is
# registered neither per machine (32-bit registry view) nor per user.
#   windows_installer_test.sh WINE_RUN INSTALLER_DIR IDENTIFIER PRESSER
set -euo pipefail
wine_run=$1
installers=$2
identifier=$3
presser=$4
v1=$installers/velmo-desktop-0.1.0-windows-x86_64-setup.exe
v2=$installers/velmo-desktop-0.2.0-windows-x86_64-setup.exe
work=$(mktemp -d "$installers/installer-test-XXXXXX")
prefixes=()
# Each prefix's wine server is waited for before the prefix goes, since it writes the
# registry back when it ends.
end_all() {
  for each in "${prefixes[@]}"; do WINEPREFIX=$each wineserver -w 2>/dev/null || true; done
  rm -rf "$work"
}
trap end_all EXIT
failures=0
passes=0

fail() {
  echo "FAIL [$case]: $*" >&2
  failures=$((failures + 1))
}

new_prefix() {
  case=$1
  prefix=$work/$1
  prefixes+=("$prefix")
}
# Every run is bounded: an installer that waits for an answer fails the case instead of
# hanging the test.
in_wine() { timeout 120 "$wine_run" "$prefix" "$@"; }
# The passive mode shows a progress window, which needs a display: a private X server.
in_wine_with_display() { timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" "$wine_run" "$prefix" "$@"; }
# The Unix path of a Windows path in the prefix.
unix_path() { in_wine winepath -u "$1" 2>/dev/null | tail -n 1; }
# A registry value under HKCU, or nothing when it is not there.
reg_value() {
  local key=$1 name=$2 output
  if [ -z "$name" ]; then
    output=$(in_wine reg query "HKCU\\$key" /ve 2>/dev/null) || return 0
  else
    output=$(in_wine reg query "HKCU\\$key" /v "$name" 2>/dev/null) || return 0
  fi
  printf '%s\n' "$output" | sed -n 's/^ *[^ ].*  *REG_[A-Z_]*  *//p' | head -n 1
}
expect_equal() {
  if [ "$2" = "$3" ]; then passes=$((passes + 1)); else fail "$1: expected [$3], got [$2]"; fi
}
expect_file() {
  if [ -f "$2" ]; then passes=$((passes + 1)); else fail "$1: $2 is missing"; fi
}
expect_gone() {
  if [ ! -e "$2" ]; then passes=$((passes + 1)); else fail "$1: $2 is still there"; fi
}
installed_version() { in_wine "$1\\velmo-desktop.exe" 2>/dev/null | tr -d '\r'; }

scheme_key='Software\Classes\velmo-desktop'
uninstall_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"

# Everything an installation of version $1 in the Windows folder $2 must have written.
check_installed() {
  local version=$1 folder=$2 unix_folder start_menu
  unix_folder=$(unix_path "$folder")
  start_menu=$(unix_path 'C:\users')/$(ls "$(unix_path 'C:\users')" | grep -vx Public | head -n 1)
  start_menu="$start_menu/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velmo.lnk"
  expect_file "program" "$unix_folder/velmo-desktop.exe"
  expect_file "uninstaller" "$unix_folder/uninstall.exe"
  expect_file "Start-menu entry" "$start_menu"
  expect_equal "installed program's version" "$(installed_version "$folder")" "$version"
  expect_equal "scheme description" "$(reg_value "$scheme_key" "")" "URL:Velmo link"
  expect_equal "scheme marker" "$(reg_value "$scheme_key" "URL Protocol")" ""
  if in_wine reg query "HKCU\\$scheme_key" /v "URL Protocol" >/dev/null 2>&1; then
    passes=$((passes + 1))
  else
    fail "the scheme key has no URL Protocol value"
  fi
  expect_equal "scheme command" "$(reg_value "$scheme_key\\shell\\open\\command" "")" "\"$folder\\velmo-desktop.exe\" \"%1\""
  expect_equal "uninstall entry's version" "$(reg_value "$uninstall_key" DisplayVersion)" "$version"
  expect_equal "uninstall entry's folder" "$(reg_value "$uninstall_key" InstallLocation)" "$folder"
  expect_equal "quiet uninstall" "$(reg_value "$uninstall_key" QuietUninstallString)" "\"$folder\\uninstall.exe\" /S"
  local size
  size=$(reg_value "$uninstall_key" EstimatedSize)
  if [[ $size =~ ^0x[0-9a-f]+$ ]] && ((size > 0)); then passes=$((passes + 1)); else fail "estimated size [$size]"; fi
  # Per-user only: nothing under the machine-wide classes.
  if in_wine reg query 'HKLM\Software\Classes\velmo-desktop' >/dev/null 2>&1; then
    fail "the scheme was registered for the machine"
  else
    passes=$((passes + 1))
  fi
}

default_folder() { echo "$(in_wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r' | tail -n 1)\\Programs\\Velmo"; }

# A passive install, then the next version over it: the same folder, the new program. The
# stand-in program notes each start in the record: only the install given a process to wait
# for (here one that has ended) opens the program it installed, and it is the new version.
new_prefix passive-then-update
record=$work/started
VELMO_STAND_IN_RECORD="Z:${record//\//\\}" in_wine_with_display "$v1" /PASSIVE ||
  fail "passive install of 0.1.0 exited with $?"
folder=$(default_folder)
check_installed 0.1.0 "$folder"
VELMO_STAND_IN_RECORD="Z:${record//\//\\}" in_wine_with_display "$v2" /PASSIVE /RESTARTAFTER=999996 ||
  fail "passive install of 0.2.0 exited with $?"
WINEPREFIX=$prefix timeout 120 wineserver -w || fail "wine did not end after the install"
expect_equal "programs the installs opened" "$(tr -d '\r' <"$record" 2>/dev/null)" "started 0.2.0"
check_installed 0.2.0 "$folder"

# Uninstalled as Settings > Apps does it (the uninstaller copies itself to the temporary
# folder and runs from there): the program's folder, the staged update and the temporary
# copy go, the webview's data stays.
data=$(unix_path "$(in_wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r' | tail -n 1)\\$identifier")
temp=$(unix_path "$(in_wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r' | tail -n 1)")
mkdir -p "$data/updates" "$data/WebView2/EBWebView"
echo staged >"$data/updates/pending"
echo kept >"$data/WebView2/EBWebView/Local State"
in_wine "$folder\\uninstall.exe" /S || fail "uninstall exited with $?"
WINEPREFIX=$prefix timeout 120 wineserver -w || fail "wine did not end after the uninstall"
expect_gone "program folder after uninstall" "$(unix_path "$folder")"
expect_gone "staged update after uninstall" "$data/updates"
expect_file "webview data after uninstall" "$data/WebView2/EBWebView/Local State"
left=$(find "$temp" -mindepth 1 -maxdepth 1 -name '~nsu*' | head -n 1)
expect_equal "uninstaller's temporary copy" "$left" ""
expect_equal "uninstall entry after uninstall" "$(reg_value "$uninstall_key" DisplayVersion)" ""

# An installation in a folder the user chose (/D= takes no quotes, so no space in it) is replaced there, not in the default folder.
new_prefix chosen-folder
in_wine "$v1" /S '/D=C:\VelmoApps\Velmo' || fail "silent install into a chosen folder exited with $?"
check_installed 0.1.0 'C:\VelmoApps\Velmo'
in_wine "$v2" /S || fail "silent update exited with $?"
check_installed 0.2.0 'C:\VelmoApps\Velmo'
expect_gone "default folder" "$(unix_path "$(default_folder)")"

# The uninstaller (run in place, so that it is waited for) removes what was installed.
in_wine 'C:\VelmoApps\Velmo\uninstall.exe' /S '_?=C:\VelmoApps\Velmo' || fail "uninstall exited with $?"
expect_gone "program after uninstall" "$(unix_path 'C:\VelmoApps\Velmo\velmo-desktop.exe')"
expect_equal "scheme after uninstall" "$(reg_value "$scheme_key\\shell\\open\\command" "")" ""
expect_equal "uninstall entry after uninstall" "$(reg_value "$uninstall_key" DisplayVersion)" ""

# What an interactive install shows before its folder page: the text of the box about a
# missing runtime (which a presser answers as the user would), or "(no box)". One presser
# stands at the box, another looks for the installer's folder page, which comes in either
# case, then every program of the prefix is ended.
box_before_folder_page() {
  local box=$work/box-$1 page=$work/page-$1
  rm -f "$box" "$box.waiting" "$page" "$page.waiting"
  timeout 150 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    wine_run=$1 prefix=$2 presser=$3 box=$4 page=$5 installer=$6
    "$wine_run" "$prefix" "$presser" "Velmo Setup" "Z:${box//\//\\}" &
    "$wine_run" "$prefix" "$presser" "Velmo Setup: Installation Folder" "Z:${page//\//\\}" --look &
    looking=$!
    for _ in $(seq 600); do [ -e "$box.waiting" ] && [ -e "$page.waiting" ] && break; sleep 0.1; done
    "$wine_run" "$prefix" "$installer" &
    wait "$looking"
    WINEPREFIX=$prefix wineserver -k
    wait' _ "$wine_run" "$prefix" "$presser" "$box" "$page" "$v1" >/dev/null 2>&1 || true
  if [ ! -f "$page" ]; then
    echo "(no folder page)"
  elif [ -f "$box" ]; then
    tr -d '\r' <"$box"
  else
    echo "(no box)"
  fi
}
runtime_key='Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
missing_runtime="needs the Microsoft Edge WebView2 Runtime"
expect_no_runtime_box() { expect_equal "runtime registered $1" "$(box_before_folder_page "$1")" "(no box)"; }

new_prefix webview-runtime
in_wine reg add "HKLM\\$runtime_key" /v pv /d 120.0.2210.91 /f /reg:32 >/dev/null 2>&1
expect_no_runtime_box per-machine
in_wine reg delete "HKLM\\$runtime_key" /f /reg:32 >/dev/null 2>&1
in_wine reg add "HKCU\\$runtime_key" /v pv /d 120.0.2210.91 /f >/dev/null 2>&1
expect_no_runtime_box per-user
# A version of 0.0.0.0 is what a removed runtime leaves behind.
in_wine reg add "HKCU\\$runtime_key" /v pv /d 0.0.0.0 /f >/dev/null 2>&1
text=$(box_before_folder_page nowhere)
if [[ $text == *"$missing_runtime"* ]]; then passes=$((passes + 1)); else fail "no runtime: [$text]"; fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
