#!/usr/bin/env bash
# pyrelle-upload.exe under Wine against the loader on an emulated LM3S6965 board: the example
# image uploaded with -v --reboot ends "Result: Success!", and the application's line is read
# back from the board's UART. The pty QEMU gives the UART is held open by this script from the
# start (QEMU drops UART output while nothing has it open) and linked as Wine's COM9.
# Usage: run_qemu_wine_test.sh EXE FIRMWARE_DIR
# The caller provides WINEPREFIX (made, with a wineserver kept running) and WINE (the loader).
# Where qemu-system-arm or the firmware is missing it says so and skips.
set -uo pipefail
exe=$1 firmware=$2
: "${WINEPREFIX:?}" "${WINE:?}"
loader=$firmware/loader-lm3s6965evb.elf
image=$firmware/hello/hello-lm3s6965evb.s19
expected="Hello from the new firmware on lm3s6965evb"

if ! command -v qemu-system-arm >/dev/null; then
  echo "skipped: qemu-system-arm not found (scripts/setup installs qemu-system-arm)"
  exit 0
fi
if [[ ! -f $loader || ! -f $image ]]; then
  echo "skipped: no firmware in $firmware (scripts/setup installs gcc-arm-none-eabi)"
  exit 0
fi

work=$(mktemp -d /tmp/pyrelle-qemu-wine.XXXXXX)
qemu_pid=
cleanup() {
  exec 3<&- 2>/dev/null
  [[ -n $qemu_pid ]] && kill "$qemu_pid" 2>/dev/null && wait "$qemu_pid" 2>/dev/null
  rm -f "$WINEPREFIX/dosdevices/com9"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

qemu-system-arm -M lm3s6965evb -kernel "$loader" -display none -monitor none -serial pty \
  >"$work/qemu.log" 2>&1 </dev/null &
qemu_pid=$!
pty=
for _ in $(seq 100); do
  pty=$(grep -o '/dev/pts/[0-9]*' "$work/qemu.log" | head -1)
  [[ -n $pty ]] && break
  sleep 0.1
done
[[ -n $pty ]] || fail "QEMU named no pty: $(cat "$work/qemu.log")"
exec 3<>"$pty"
stty -F "$pty" raw -echo
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com9"

"$WINE" "$exe" -v --reboot --port COM9 "$image" >"$work/out" 2>"$work/err" </dev/null
status=$?
tr -d '\r' <"$work/out" >"$work/out.lf"
if [[ $status != 0 ]] || [[ $(tail -n 1 "$work/out.lf") != "Result: Success!" ]]; then
  cat "$work/out.lf" "$work/err" >&2
  fail "pyrelle-upload.exe ended with status $status"
fi
grep -q '^Recieved: /\* Pyrelle loader 1.0 on lm3s6965evb \*/$' "$work/out.lf" ||
  fail "no version comment from the loader in the verbose log"

# The application repeats its line every second; a whole one must come within 5 s.
deadline=$((SECONDS + 5))
while ((SECONDS < deadline)); do
  IFS= read -r -t 1 -u 3 line || continue
  if [[ ${line%$'\r'} == "$expected" ]]; then
    echo "ok: pyrelle-upload.exe uploaded the example to QEMU's lm3s6965evb, which says \"$expected\""
    exit 0
  fi
done
fail "the application's line did not come back from the board"
