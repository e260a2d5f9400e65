#!/bin/bash
# The product's window under wine against the stand-in WebView2 runtime, one group of cases
# a run, in a wine prefix of the group's own:
#   window_cases.sh GROUP WINE_RUN PREFIX PROGRAM_FOLDER DEV_CERTIFICATE DEVICE_APP_ORIGIN
# GROUP is startup, bridge, channels, navigation, window or offline. Each case gives the stand-in a script and
# checks the lines that matter of what the stand-in and the program say; every run must
# end without a stand-in fault and with the stand-in's checks at unload.
set -euo pipefail
[[ -n ${VELMO_TRACE:-} ]] && set -x
group=$1 wine_run=$2 prefix=$3 programs=$4 dev_certificate=$5 origin=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-window-XXXXXX")
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
case_name=
out=
fail() {
  echo "FAIL: $case_name: $*" >&2
  failures=$((failures + 1))
}
# Wine's path of a file under the work folder (the Z: drive is the Unix root).
windows_path() { echo "Z:${1//\//\\}"; }

# run NAME [ARGUMENTS...]: the program with the script on standard input; its output is
# in $out, its exit status in $status.
run() {
  case_name=$1
  shift
  cat >"$work/$case_name.script"
  out=$work/$case_name.out
  status=0
  VELMO_STAND_IN_SCRIPT=$(windows_path "$work/$case_name.script") \
    timeout 120 "$wine_run" "$prefix" "$programs/$program" "$@" >"$out.raw" 2>&1 || status=$?
  # The program's standard error keeps wine's CR LF line ends.
  tr -d '\r' <"$out.raw" >"$out"
  local before=$failures
  grep -q '^stand-in fault: ' "$out" && fail "the stand-in found faults: $(grep '^stand-in fault: ' "$out")"
  grep -qxF 'stand-in: unloaded' "$out" || fail "the stand-in's checks at unload did not run"
  [[ $failures -eq $before ]] || show
}
show() { sed 's/^/    /' "$out" >&2; }
has() { grep -qxF -- "$1" "$out" || { fail "no line \"$1\""; show; }; }
has_match() { grep -qE -- "$1" "$out" || { fail "no line matching $1"; show; }; }
lacks_match() { ! grep -qE -- "$1" "$out" || { fail "a line matching $1: $(grep -E -- "$1" "$out")"; show; }; }
status_is() { [[ $status -eq $1 ]] || { fail "status $status, not $1"; show; }; }
# The answer line of request NUMBER.
answer() { grep -E "^stand-in: response $1 " "$out" || echo "no answer to request $1"; }
answer_has() {
  local line
  line=$(answer "$1")
  [[ $line == *"$2"* ]] || { fail "request $1: \"$2\" missing in: $line"; show; }
}

scheme=velmo-ipc://localhost
start_address="$origin/"
program=velmo-desktop.exe

startup_cases() {
  # A start that gets its webview: the UI thread is a single-threaded apartment when the
  # environment is made, the page loads, and WM_CLOSE ends the program with 0.
  run plain <<<'close'
  status_is 0
  has_match '^stand-in: apartment [03] '
  has "stand-in: navigation $start_address"
  has_match '^stand-in: controller closed, [1-9][0-9]* handlers released$'
  lacks_match '^Failed to setup app'

  # Failures of the asynchronous creation end the start as a failed setup, without a page.
  local option text
  for option in environment-fails controller-fails no-webview22; do
    case $option in
      environment-fails) text='Failed to setup app: cannot start the WebView2 runtime: 0x80070005' ;;
      controller-fails) text='Failed to setup app: cannot create the webview: 0x80004004' ;;
      no-webview22) text='Failed to setup app: the installed WebView2 runtime is too old: ' ;;
    esac
    run "$option" <<<"option $option"
    status_is 1
    has_match "^${text//./\\.}"
    lacks_match '^stand-in: navigat'
  done
}

bridge_cases() {
  local foreign=https://other.example
  run bridge <<EOF_SCRIPT
request POST $scheme/invoke/call_sound_stop origin=$origin body={}
request POST $scheme/invoke/call_sound_stop origin=$foreign body={}
request POST $scheme/invoke/no_such_command origin=$origin body={}
request POST $scheme/invoke/call_sound_stop origin=$origin
request POST $scheme/invoke/call_sound_stop origin=$origin body-null
request POST $scheme/invoke/call_sound_stop origin=$origin body-size=1048577
request OPTIONS $scheme/invoke/call_sound_stop origin=$origin
request POST $scheme/elsewhere origin=$origin body={}
close
EOF_SCRIPT
  status_is 0
  answer_has 1 "status=200 acao=$origin cors=ok"
  answer_has 2 'cors=ok'
  answer_has 2 'Command call_sound_stop not allowed by ACL'
  answer_has 3 "status=400 acao=$origin cors=ok"
  answer_has 3 'no_such_command'
  # A call whose body the webview did not hand over is an error, not a call without
  # arguments.
  answer_has 4 "status=400 acao=$origin cors=ok"
  answer_has 5 "status=400 acao=$origin cors=ok"
  answer_has 6 "status=400 acao=$origin cors=ok"
  answer_has 7 "status=204 acao=$origin cors=ok"
  answer_has 8 "status=404 acao=$origin cors=ok"
}

# The framework's channels on the Windows backend, with channel_sender.exe: held batch
# reads carry every queued message in order in one answer, the end record last.
channels_cases() {
  program=channel_sender.exe
  local message1='\x00\x01\x00\x00\x001' message2='\x00\x01\x00\x00\x002' message3='\x00\x01\x00\x00\x003'
  local end='\x01\x00\x00\x00\x00'
  run channels "$origin" <<EOF_SCRIPT
request POST $scheme/invoke/call_sound_start origin=$origin body={"onSound":"__CHANNEL__:7","count":3}
request POST $scheme/channel/7 origin=https://other.example
request POST $scheme/channel/7 origin=$origin
request POST $scheme/invoke/call_sound_start origin=$origin body={"onSound":"__CHANNEL__:8","count":2,"hold":true}
request POST $scheme/channel/8 origin=$origin
request POST $scheme/channel/8 origin=$origin &
navigate $origin/next
await-answers
request POST $scheme/stream/8 origin=$origin
request POST $scheme/invoke/call_sound_start origin=$origin body={"onSound":"__CHANNEL__:9","hold":true}
request POST $scheme/channel/9 origin=$origin &
close
EOF_SCRIPT
  status_is 0
  answer_has 1 "status=200 acao=$origin cors=ok"
  # Another origin's frame reads none of the page's messages.
  answer_has 2 "cors=ok type=application/octet-stream body=$end"
  answer_has 3 "status=200 acao=$origin cors=ok type=application/octet-stream body=$message1$message2$message3$end"
  answer_has 5 "body=$message1$message2"
  # A read held while the page navigates away ends with the channel.
  answer_has 6 "body=$end"
  # The router answers what the page asks, a streaming read too: not here, with CORS.
  answer_has 7 "status=404 acao=$origin cors=ok"
  # A read still held when the window closes is let go (its deferral completed on the UI
  # thread, which the run's fault check sees), not left waiting.
  answer_has 9 "body=$end"
}

navigation_cases() {
  local other=https://other.example/page
  cp "$dev_certificate" "$work/dev.pem"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other.key" -out "$work/other.pem" -days 2 \
    -subj /CN=localhost >/dev/null 2>&1
  run navigation <<EOF_SCRIPT
navigate http://localhost:48443/
frame-navigate http://localhost:48443/frame
frame-navigate about:blank
frame-navigate $origin/frame
new-window $origin/popup
download $origin/file.zip
certificate-error $origin/ pem=$(windows_path "$work/dev.pem")
certificate-error https://127.0.0.1:48443/ pem=$(windows_path "$work/dev.pem")
certificate-error $origin/ pem=$(windows_path "$work/other.pem")
certificate-error https://other.example/
navigate $other
request POST $scheme/invoke/call_sound_stop origin=https://other.example body={}
close
EOF_SCRIPT
  status_is 0
  has 'stand-in: navigation cancelled http://localhost:48443/'
  has 'stand-in: frame navigation cancelled http://localhost:48443/frame'
  has 'stand-in: frame navigation about:blank'
  has "stand-in: frame navigation $origin/frame"
  has "stand-in: new window handled $origin/popup"
  has "stand-in: download cancelled $origin/file.zip"
  # The development certificate only as itself and only on the development host; every
  # other error is the webview's own (its error page), not a silent cancel.
  has "stand-in: certificate error always-allow $origin/"
  has 'stand-in: certificate error default https://127.0.0.1:48443/'
  has "stand-in: certificate error default $origin/"
  has 'stand-in: certificate error default https://other.example/'
  has "stand-in: navigation $other"
  answer_has 1 'not allowed by ACL'
}

window_cases() {
  run window <<'EOF_SCRIPT'
size
resize 200 200
dpi 120
activate
focus
process-failed renderer
await-navigations 2
close
EOF_SCRIPT
  status_is 0
  # The display is 1280x800: the first size, 1180x820 inside, is made to fit its work area.
  has_match '^stand-in: window client=1180x[0-9]+ outer=[0-9x]+ work=[0-9x]+ inside .* cursor=yes background=yes$'
  # Never below the minimum, 380x600, and at 125 % the same logical size (the height
  # within a few pixels: wine keeps its frame at 96 dpi, the window asks for a frame at 120).
  has_match '^stand-in: window client=380x600 '
  has_match '^stand-in: window client=475x7[45][0-9] '
  [[ $(grep -c '^stand-in: focus moved to the page' "$out") -ge 3 ]] ||
    { fail "the focus did not move to the page on creation, WM_ACTIVATE and WM_SETFOCUS"; show; }
  has "stand-in: reload $start_address"

  run browser-failure <<<'process-failed browser'
  status_is 1
  has 'Failed to setup app: the WebView2 browser process ended'

  local link='velmo-desktop://join?session=123e4567-e89b-12d3-a456-426614174000'
  run second-start <<EOF_SCRIPT
spawn $link
await-navigations 2
close
EOF_SCRIPT
  status_is 0
  has 'stand-in: spawned program ended with 0'
  has "stand-in: navigation $origin/?session=123e4567-e89b-12d3-a456-426614174000"
}

# A start while the device app cannot be reached: the window shows its own page for the
# address (the product's name and a "Try again" link to it) in place of the webview's error
# page; the webview's own reload of that page (F5, Ctrl+R) loads the address again, and so
# does a start without a link once the network is back. Each run closes the window right
# after its step (WM_CLOSE is posted behind what the step made the window post), so a load
# again that only the 30-s retry would make is not seen.
offline_cases() {
  run offline-reload <<'EOF_SCRIPT'
option offline
reload
close
EOF_SCRIPT
  status_is 0
  has "stand-in: navigation failed $start_address"
  has_match "^stand-in: navigate to string .*<title>Velmo</title>.*href=\"${start_address//./\\.}\">Try again</a>"
  # The reload of the page itself is cancelled, and the address is loaded in its place.
  has 'stand-in: navigation cancelled about:blank'
  [[ $(grep -c "^stand-in: navigate $start_address\$" "$out") -eq 2 ]] ||
    { fail "the reload did not load the failed address again"; show; }

  run offline-second-start <<'EOF_SCRIPT'
option offline
online
spawn
close
EOF_SCRIPT
  status_is 0
  has 'stand-in: spawned program ended with 0'
  [[ $(grep -c "^stand-in: navigate $start_address\$" "$out") -eq 2 ]] ||
    { fail "a start without a link did not load the failed address again"; show; }
}

case $group in
  startup | bridge | channels | navigation | window | offline) "${group}_cases" ;;
  *) echo "unknown group $group" >&2; exit 2 ;;
esac
[[ $failures -eq 0 ]] && echo "the window under the stand-in runtime, $group: all cases passed"
exit $((failures > 0))
