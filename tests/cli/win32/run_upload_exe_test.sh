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

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "pyrelle-upload.exe: all cases passed"
