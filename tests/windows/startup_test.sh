#!/bin/bash
# The program's start under wine, in a wine prefix of its own, up to the window, which needs
# a WebView2 runtime that wine does not have:
#   startup_test.sh WINE_RUN PREFIX PROGRAM HOLDER IDENTIFIER PRESSER
#                   [UPDATE_PROGRAM INSTALLER KEY_DIR NEXT_VERSION DOWNLOAD_HOST INSTALLED_PROGRAM]
# - a start while another instance of the identifier runs hands its command line over and
#   ends with status 0, without reaching the window;
# - a start on its own ends with "Failed to setup app: " and the loader's error, status 1;
#   started as the Start menu starts it (no standard error), it shows that text in an error
#   box titled "Velmo", which the presser (standing in for the user) reads and presses;
# - a copy of the program without the loader beside it starts and ends the same way, saying
#   that the loader is missing.
# With the program whose updater trusts the key in KEY_DIR:
# - a broken staged update shows the install-failed box, writes its diagnostic line, is
#   deleted, and the start goes on to the window step as above;
# - a staged release of NEXT_VERSION signed with that key runs its installer (this tree's
#   NSIS installer of INSTALLED_PROGRAM) in the passive mode, and the start ends with 0
#   before the window; the installer shows its progress, asks nothing, installs, and then
#   opens the installed version.
set -euo pipefail
[[ -n ${VELMO_TRACE:-} ]] && set -x
wine_run=$1 prefix=$2 program=$3 holder=$4 identifier=$5 presser=$6
update_program=${7:-} installer=${8:-} key_dir=${9:-} next_version=${10:-} download_host=${11:-}
installed_program=${12:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-startup-XXXXXX")
holder_pid=
finished=
cleanup() {
  if [[ -n $holder_pid ]]; then kill "$holder_pid" 2>/dev/null || true; wait "$holder_pid" 2>/dev/null || true; fi
  # After a failure a program may still wait at a box: every program of the prefix (this
  # test's own) is ended. Otherwise wine is let end by itself, writing its registry back.
  if [[ $failures -eq 0 && -n $finished ]]; then
    WINEPREFIX=$prefix timeout 120 wineserver -w 2>/dev/null || true
  else
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  fi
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

# Starts COMMAND (a program and its arguments, output to OUT) once the presser waits for a
# box captioned CAPTION (pressing it, or with LOOK "--look" only seeing it); sets `status` to
# the program's exit status and `seen` to the box's text, or to nothing when no box came.
#   start_beside_presser CAPTION OUT LOOK COMMAND...
start_beside_presser() {
  local caption=$1 out=$2 look=$3 presser_pid program_pid presser_status=0
  shift 3
  local record=$work/box
  # Wine under load now and then fails to start a program before it runs: a presser that
  # ends, or has not begun to look within 120 s, is started again.
  for _ in 1 2 3; do
    rm -f "$record" "$record.waiting"
    "$wine_run" "$prefix" "$presser" "$caption" "$(windows_path "$record")" $look >/dev/null 2>&1 &
    presser_pid=$!
    for _ in $(seq 1200); do
      [[ -e $record.waiting ]] && break
      kill -0 "$presser_pid" 2>/dev/null || break
      sleep 0.1
    done
    [[ -e $record.waiting ]] && break
    kill "$presser_pid" 2>/dev/null || true
    wait "$presser_pid" 2>/dev/null || true
  done
  # Without a presser the program would wait at its box for good: the test ends here.
  [[ -e $record.waiting ]] || { fail "the box presser did not start (three tries)"; exit 1; }
  # A box that nobody presses would keep the program waiting for good: the program runs
  # under a time limit, and when the presser gives up it is ended at once (timeout passes
  # the signal to the program's whole process group) with every program of the prefix.
  timeout 300 "$wine_run" "$prefix" "$@" >"$out" 2>&1 &
  program_pid=$!
  wait "$presser_pid" || presser_status=$?
  if [[ $presser_status -ne 0 ]]; then
    kill "$program_pid" 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  fi
  status=0
  wait "$program_pid" || status=$?
  seen=
  [[ -f $record ]] && seen=$(cat "$record")
  return 0
}

# As the Start menu or a link starts it (wine's "start /unix" gives it no standard error),
# the program shows the same text in an error box of its own.
start_beside_presser "Velmo" "$work/boxed.out" "" start /wait /unix "$program"
[[ $status -eq 1 ]] || fail "a start without standard error ended with $status, not 1"
[[ $seen == "Failed to setup app: no WebView2 runtime: 0x80070002 ("* ]] ||
  fail "a start without standard error showed the box [$seen]"

# Without the loader beside it the program still starts, and says what is missing.
mkdir "$work/no-loader"
cp "$program" "$work/no-loader/"
status=0
"$wine_run" "$prefix" "$work/no-loader/$(basename "$program")" >"$work/no-loader.out" 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "a start without the loader ended with $status, not 1"
tr -d '\r' <"$work/no-loader.out" |
  grep -qxF "Failed to setup app: no WebView2 runtime: WebView2Loader.dll is missing beside the program" || fail "a start without the loader said: $(cat "$work/no-loader.out")"

if [[ -z $update_program ]]; then
  echo "no update test build (the minisign tool was missing at configure time): staged updates not tried"
  finished=yes
  [[ $failures -eq 0 ]] && echo "start-up under wine: all cases passed"
  exit $((failures > 0))
fi

in_wine() { "$wine_run" "$prefix" "$@"; }
local_app_data=$(in_wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tail -n 1)
local_app_data_unix=$(in_wine winepath -u "$local_app_data" 2>/dev/null | tail -n 1)
[[ -d $local_app_data_unix ]] || { echo "FAIL: no local application data folder in the prefix" >&2; exit 1; }
staged=$local_app_data_unix/$identifier/updates/pending
install_folder='Programs\Velmo'
scheme_command_key='HKCU\Software\Classes\velmo-desktop\shell\open\command'
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"

# A staged file as a finished download leaves it: the release manifest as compact JSON with
# its members in order, a LF, and the package, signed for VERSION with SECRET_KEY.
stage_release() {
  local secret_key=$1 package=$2 version=$3 signature
  minisign -S -s "$secret_key" -m "$package" -x "$work/package.minisig" -t $'timestamp:0\tversion:'"$version" \
    </dev/null >/dev/null
  signature=$(base64 -w0 "$work/package.minisig")
  mkdir -p "$(dirname "$staged")"
  {
    printf '{"platforms":{"windows-x86_64-nsis":{"signature":"%s","url":"https://%s/download/windows/%s"}},' \
      "$signature" "$download_host" "$(basename "$package")"
    printf '"version":"%s"}\n' "$version"
    cat "$package"
  } >"$staged"
}

install_failed="The downloaded update couldn't be installed. Velmo will open as usual. Check for updates to try again."
minisign -G -W -p "$work/other.pub" -s "$work/other.sec" </dev/null >/dev/null
# Stages a broken file of the kind named.
stage_broken() {
  case $1 in
    no-manifest-line) mkdir -p "$(dirname "$staged")" && printf 'a staged update without its line break' >"$staged" ;;
    other-key) stage_release "$work/other.sec" "$installer" "$next_version" ;;
  esac
}
# Whether a line of FILE starts with TEXT.
has_line_starting() { awk -v text="$2" 'index($0, text) == 1 { found = 1 } END { exit !found }' "$1"; }
broken_cases=(
  # kind | the diagnostic line's start
  "no-manifest-line|Velmo staged update: Missing staged update manifest"
  "other-key|Velmo staged update: the package was signed with another key (key id "
)
for entry in "${broken_cases[@]}"; do
  IFS='|' read -r kind line <<<"$entry"
  stage_broken "$kind"
  start_beside_presser "Velmo updates" "$work/broken.out" "" "$update_program"
  [[ $seen == "$install_failed" ]] || fail "$kind: the Velmo updates box said [$seen]"
  has_line_starting "$work/broken.out" "$line" || fail "$kind: no line \"$line…\": $(cat "$work/broken.out")"
  [[ -e $staged ]] && fail "$kind: the staged file is still there"
  [[ $status -eq 1 ]] || fail "$kind: the start ended with $status, not 1"
  tail -n 1 "$work/broken.out" | grep -q "^Failed to setup app: no WebView2 runtime: 0x80070002 (" ||
    fail "$kind: the start did not end at the window step: $(cat "$work/broken.out")"
done

# A valid staged release, into a prefix where no earlier run left an installation.
rm -rf "${local_app_data_unix:?}/Programs/Velmo"
in_wine reg delete 'HKCU\Software\Classes\velmo-desktop' /f >/dev/null 2>&1 || true
in_wine reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
stage_release "$key_dir/key.sec" "$installer" "$next_version"
start_beside_presser "Velmo Setup: Installing" "$work/valid.out" --look "$update_program"
[[ $status -eq 0 ]] || fail "a start with a valid staged update ended with $status, not 0: $(cat "$work/valid.out")"
grep -q "Failed to setup app" "$work/valid.out" && fail "a start with a valid staged update went on to the window"
grep -q "^Velmo staged update: " "$work/valid.out" && fail "the valid staged update was refused: $(cat "$work/valid.out")"
[[ -e $staged ]] && fail "the valid staged file is still there"
# The passive mode shows the progress page (the silent one shows nothing), branded with the
# staged release's version.
[[ $seen == "Velmo $next_version" ]] || fail "the installer's progress page showed [$seen], not \"Velmo $next_version\""
# The installer runs on after the program ended; every program of the prefix is waited for.
# Once done, it opens the version it installed in place of the program that started it:
# here, without a WebView2 runtime, that version's error box, which a presser reads and
# presses.
reopened=$work/reopened
"$wine_run" "$prefix" "$presser" "Velmo" "$(windows_path "$reopened")" >/dev/null 2>&1 &
reopened_presser=$!
WINEPREFIX=$prefix timeout 300 wineserver -w || fail "the installer did not finish"
wait "$reopened_presser" || fail "the installer did not open the installed version"
[[ $(cat "$reopened" 2>/dev/null) == "Failed to setup app: no WebView2 runtime: "* ]] ||
  fail "the installed version, opened by the installer, showed [$(cat "$reopened" 2>/dev/null)]"
installed=$local_app_data_unix/Programs/Velmo
cmp -s "$installed/velmo-desktop.exe" "$installed_program" || fail "the installer did not install the program"
[[ -f $installed/WebView2Loader.dll ]] || fail "the installer did not install the loader"
# (A key that is not there reads as nothing.)
registered=$(in_wine reg query "$scheme_command_key" /ve 2>/dev/null | sed -n 's/^ *(Default) *REG_SZ *//p' || true)
expected="\"$local_app_data\\$install_folder\\velmo-desktop.exe\" \"%1\""
[[ $registered == "$expected" ]] || fail "the link scheme's command is [$registered], not [$expected]"
version=$(in_wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | sed -n 's/^ *DisplayVersion *REG_SZ *//p' || true)
[[ $version == "$next_version" ]] || fail "the installed release is [$version], not $next_version"

finished=yes
[[ $failures -eq 0 ]] && echo "start-up under wine: all cases passed"
exit $((failures > 0))
