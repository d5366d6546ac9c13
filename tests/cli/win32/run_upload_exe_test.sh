#!/usr/bin/env bash
# pyrelle-upload.exe under Wine against simulated devices, case by case beside the Linux
# pyrelle-upload on the same device: the same exit status and the same whole standard output,
# apart from the image path in its Windows form (Z:\...). Lines end in "\n" in both.
# Usage: run_upload_exe_test.sh LINUX_UPLOADER EXE SIMULATOR IMAGE
# The caller provides WINEPREFIX (made, with a wineserver kept running) and WINE (the loader).
set -uo pipefail
linux_uploader=$1 exe=$2 simulator=$3 image=$4
: "${WINEPREFIX:?}" "${WINE:?}"
work=$(mktemp -d /tmp/pyrelle-upload-exe.XXXXXX)
ports=$work/ports
mkdir -p "$ports"
device_pid=
failures=0
cleanup() {
  [[ -n $device_pid ]] && kill "$device_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAILED: $case_name: $*" >&2; failures=$((failures + 1)); }

# start_device COM [simulator options...]: a simulated device as COM<n> of Linux and of Wine.
start_device() {
  local com=$1; shift
  "$simulator" --port-dir "$ports" --com "$com" "$@" >"$work/device.log" 2>&1 &
  device_pid=$!
  for _ in $(seq 100); do
    grep -q "COM$com -> " "$work/device.log" && break
    sleep 0.1
  done
  ln -sfn "$ports/COM$com" "$WINEPREFIX/dosdevices/com$com"
}

stop_device() {
  [[ -n $device_pid ]] && kill "$device_pid" 2>/dev/null && wait "$device_pid" 2>/dev/null
  device_pid=
}

# run_both NAME EXPECTED_STATUS [uploader options...]: both programs, one after the other,
# on the same device; the image comes last.
run_both() {
  case_name=$1 expected=$2; shift 2
  PYRELLE_PORT_DIR=$ports "$linux_uploader" "$@" "$image" >"$work/linux.out" 2>"$work/linux.err"
  local linux_status=$?
  local started=$(date +%s.%N)
  "$WINE" "$exe" "$@" "$image" >"$work/wine.out" 2>"$work/wine.err" </dev/null
  local wine_status=$?
  wine_seconds=$(echo "$(date +%s.%N) - $started" | bc)
  compare "$linux_status" "$wine_status"
}

# compare LINUX_STATUS WINE_STATUS: statuses as expected, standard outputs the same.
compare() {
  local before=$failures
  [[ $1 == "$expected" ]] || fail "Linux exit status $1, expected $expected"
  [[ $2 == "$expected" ]] || fail "Wine exit status $2, expected $expected"
  local windows_image="Z:${image//\//\\}"
  # The Windows path back in its Linux form, then byte for byte.
  sed "s|${windows_image//\\/\\\\}|$image|g" "$work/wine.out" >"$work/wine.out.linux-path"
  if ! cmp -s "$work/linux.out" "$work/wine.out.linux-path"; then
    fail "standard output differs"
    diff "$work/linux.out" "$work/wine.out.linux-path" | head -20 >&2
  fi
  grep -qF "$windows_image" "$work/wine.out" || [[ ! -s $work/wine.out ]] ||
    fail "no Windows image path ($windows_image) in the output"
  if [[ $(stat -c %s "$work/linux.out") == 0 && $expected != 4 ]]; then
    fail "empty standard output"
  fi
  ((failures > before)) ||
    echo "ok: $case_name (exit status $expected, $(wc -l <"$work/linux.out") lines alike)"
}

start_device 11 --instant
run_both success 0 --port COM11
run_both verbose-reboot 0 -v --reboot --port COM11
stop_device

start_device 12 --instant --error end:001001
run_both device-error 1 --port COM12
stop_device

start_device 13 --program-mode silent
run_both time-out 3 --port COM13
# The device's silence is waited for 5 s, not less, and not much more.
(($(echo "$wine_seconds >= 5 && $wine_seconds < 9" | bc))) || fail "time-out after $wine_seconds s"
stop_device

# Beyond Wine's default COM1-COM256 (its /dev/ttyS<n-1>), so nothing answers to it.
run_both missing-port 4 --port COM300
grep -q 'COM300' "$work/wine.err" || fail "the port is not named on standard error: $(cat "$work/wine.err")"

# The Windows device name of a port opens it as COM<n> does; the log names the port as given.
start_device 14 --instant
case_name=device-name expected=0
PYRELLE_PORT_DIR=$ports "$linux_uploader" --port COM14 "$image" >"$work/linux.out" 2>/dev/null
linux_status=$?
"$WINE" "$exe" --port '\\.\COM14' "$image" >"$work/wine.out" 2>"$work/wine.err" </dev/null
wine_status=$?
sed -i 's|^Port: \\\\\.\\COM14\.$|Port: COM14.|' "$work/wine.out"
compare "$linux_status" "$wine_status"
stop_device

# Ctrl-C: Wine turns SIGINT into the console's CTRL_C_EVENT. The upload ends, the port is
# released, the status is 130, and the output is the Linux one for the same moment.
# interrupt NAME PROGRAM...: runs PROGRAM on a paced device and interrupts it after the first
# reply; prints the seconds from the signal to the exit.
interrupt() {
  local out=$1; shift
  start_device 15
  "$@" --port COM15 "$image" >"$work/$out.out" 2>"$work/$out.err" </dev/null &
  local pid=$!
  for _ in $(seq 200); do
    grep -q 'Recieved: READY_TX' "$work/$out.out" && break
    sleep 0.05
  done
  sleep 0.5
  local signalled=$(date +%s.%N)
  kill -INT "$pid"
  wait "$pid"
  local status=$?
  echo "$status $(echo "$(date +%s.%N) - $signalled" | bc)"
  stop_device
}
case_name=interrupt expected=130
read -r linux_status _ < <(interrupt linux env PYRELLE_PORT_DIR="$ports" "$linux_uploader")
read -r wine_status seconds < <(interrupt wine "$WINE" "$exe")
[[ $(cat "$work/wine.err") == "pyrelle-upload: interrupted" ]] ||
  fail "standard error: $(cat "$work/wine.err")"
# Bounded both ways: the upload had not finished (14 s at the line rate), and it ended soon.
(($(echo "$seconds < 5" | bc))) || fail "$seconds s from Ctrl-C to the exit"
# Released: the same port opens again at once and a whole upload goes through.
start_device 15 --instant
"$WINE" "$exe" --port COM15 "$image" >/dev/null 2>&1 </dev/null || fail "COM15 not usable after Ctrl-C"
stop_device
compare "$linux_status" "$wine_status"

# The station on two COM ports, one appearing late: Wine's registry never shows a COM link made
# after the prefix started, so the station watches the prefix's dosdevices folder as well.
# Each board is flashed once with the whole image; --max-boards ends the run.
case_name=station-late-port
"$simulator" --port-dir "$ports" --com 16 --instant >"$work/device16.log" 2>&1 &
device16=$!
"$simulator" --port-dir "$ports" --com 17 --instant >"$work/device17.log" 2>&1 &
device17=$!
for _ in $(seq 100); do
  grep -q "COM16 -> " "$work/device16.log" && grep -q "COM17 -> " "$work/device17.log" && break
  sleep 0.1
done
rm -f "$WINEPREFIX"/dosdevices/com1?  # the earlier cases' ports, gone with their devices
ln -sfn "$ports/COM16" "$WINEPREFIX/dosdevices/com16"
timeout 60 "$WINE" "$exe" --station --port 'COM1?' --max-boards 2 --retry-delay 0.2 "$image" \
  >"$work/station.out" 2>"$work/station.err" </dev/null &
station=$!
for _ in $(seq 200); do
  grep -q 'upload 1: success' "$work/device16.log" && break
  sleep 0.05
done
sleep 1  # flashed once, and not again while it stays
late=$(date +%s.%N)
ln -sfn "$ports/COM17" "$WINEPREFIX/dosdevices/com17"
wait "$station"
status=$?
seconds=$(echo "$(date +%s.%N) - $late" | bc)
kill "$device16" "$device17" 2>/dev/null
wait "$device16" "$device17" 2>/dev/null
rm -f "$WINEPREFIX/dosdevices/com16" "$WINEPREFIX/dosdevices/com17"
[[ $status == 0 ]] || fail "exit status $status: $(cat "$work/station.err")"
for com in 16 17; do
  [[ $(grep -c 'upload [0-9]*:' "$work/device$com.log") == 1 ]] ||
    fail "COM$com: not flashed exactly once: $(cat "$work/device$com.log")"
  grep -q 'upload 1: success, 300 records' "$work/device$com.log" ||
    fail "COM$com: not the whole image: $(cat "$work/device$com.log")"
  grep -q "^[0-9TZ:-]*  COM$com  -  success  s0000012C  300/300  " "$work/station.out" ||
    fail "no board line for COM$com"
done
grep -q 'pyrelle-upload: COM17: port appeared' "$work/station.err" || fail "COM17 not seen"
# The late port was flashed soon after its link appeared, not at some later look.
(($(echo "$seconds < 5" | bc))) || fail "the late port took $seconds s"
((failures == 0)) && echo "ok: $case_name (the late port flashed $seconds s after it appeared)"

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "pyrelle-upload.exe: all cases passed"
