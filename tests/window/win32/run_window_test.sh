#!/usr/bin/env bash
# Runs the Windows main window's test program under Wine on a virtual X server, with two
# simulated devices linked as COM ports of a fresh Wine prefix: COM5 answers at once, COM6
# never answers the program request. The prefix, the devices, the X server and the
# wineserver are all gone when it ends.
# Usage: run_window_test.sh WINDOW-TEST-EXE PYRELLE-DEVICESIM [GTEST-ARGS...]
set -euo pipefail
test_exe=$(realpath "$1")
devicesim=$(realpath "$2")
shift 2
wine=${PYRELLE_WINE:-/usr/lib/wine/wine64}
wineserver=${PYRELLE_WINESERVER:-/usr/lib/wine/wineserver64}

work=$(mktemp -d "${TMPDIR:-/tmp}/pyrelle-window-wine.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true
  [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own; the server names a free number.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(cat "$work/display")

mkdir -p "$WINEPREFIX"
# One wineserver for the whole run, so each Wine process starts quickly.
"$wineserver" -p >/dev/null 2>&1
"$wine" wineboot -i >/dev/null 2>&1
# A virtual desktop of Wine's own: without a window manager, every window that closes on a
# bare X server would wait two seconds for a withdrawal that never comes.
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1

mkdir -p "$work/ports"
"$devicesim" --port-dir "$work/ports" --com 5 --instant >/dev/null &
pids+=($!)
"$devicesim" --port-dir "$work/ports" --com 6 --program-mode silent >/dev/null &
pids+=($!)
for com in 5 6; do
  for _ in $(seq 100); do [[ -e $work/ports/COM$com ]] && break; sleep 0.05; done
  [[ -e $work/ports/COM$com ]] || { echo "run_window_test: no simulated COM$com" >&2; exit 1; }
  ln -sfn "$work/ports/COM$com" "$WINEPREFIX/dosdevices/com$com"
done

PYRELLE_TEST_COM=5 PYRELLE_TEST_SILENT_COM=6 "$wine" "$test_exe" "$@"
