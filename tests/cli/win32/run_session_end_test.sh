#!/usr/bin/env bash
# Log-off and shut-down during an upload: pyrelle-upload.exe under Wine on a virtual X server
# (Wine delivers the session's end only to windows, so it needs a desktop), against a paced
# simulated device. `wineboot --end-session` sends WM_QUERYENDSESSION and WM_ENDSESSION to
# every top-level window, as Windows does at log-off: the upload, which waits for the device,
# ends, the status is 143, the port is released and a whole upload goes through it at once.
# Usage: run_session_end_test.sh EXE SIMULATOR IMAGE
set -uo pipefail
exe=$(realpath "$1") simulator=$(realpath "$2") image=$3
source "$(dirname "$0")/../../window/win32/wine_session.sh"
trap wine_session_stop EXIT
wine_session_start "$(mktemp -d "${TMPDIR:-/tmp}/pyrelle-session-end.XXXXXX")"
work=$wine_session_work
failures=0
fail() { echo "FAILED: session end: $*" >&2; failures=$((failures + 1)); }

# The device asks for 300 s at record 3, so the upload is waiting whatever the machine's load.
wine_session_device "$simulator" 15 --instant --ack-wait 3:300 --delay 3:300
"$wine" "$exe" --port COM15 "$image" >"$work/out" 2>"$work/err" </dev/null &
pid=$!
for _ in $(seq 200); do
  grep -q 'Recieved: READY_TX' "$work/out" && break
  sleep 0.05
done
grep -q 'Recieved: READY_TX' "$work/out" || fail "the upload did not start: $(cat "$work/out" "$work/err")"
sleep 0.5
ended=$(date +%s.%N)
"$wine" wineboot --end-session </dev/null >/dev/null 2>&1 &
ender=$!
# Never waits for the device's 300 s: a program that did not hear of it is ended.
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
seconds=$(echo "$(date +%s.%N) - $ended" | bc)
kill -0 "$pid" 2>/dev/null && { fail "still running $seconds s after the session's end"; kill -KILL "$pid"; }
wait "$pid"
status=$?
wait "$ender"

[[ $status == 143 ]] || fail "exit status $status, expected 143"
[[ $(tr -d '\r' <"$work/err") == "pyrelle-upload: interrupted" ]] ||
  fail "standard error: $(cat "$work/err")"
# Bounded both ways: the upload had not finished, and it ended soon after wineboot started
# (which itself takes a few seconds to start on a busy machine).
grep -q 'Result: Success' "$work/out" && fail "the upload finished before the session ended"
(($(echo "$seconds < 10" | bc))) || fail "$seconds s from the session's end to the exit"
# Released: the same port, a device of its own again, takes a whole upload at once.
kill "${wine_session_pids[-1]}" 2>/dev/null
wait "${wine_session_pids[-1]}" 2>/dev/null
rm -f "$work/ports/COM15"
wine_session_device "$simulator" 15 --instant
"$wine" "$exe" --port COM15 "$image" >/dev/null 2>&1 </dev/null || fail "COM15 not usable after the session's end"

((failures == 0)) || exit 1
echo "ok: log-off during an upload ends it with status 143 in $seconds s, the port released"
