#!/usr/bin/env bash
# Runs the Win32 window benchmark under Wine on a virtual X server, in a prefix of its own
# (the window tests' session), with a simulated device answering at once as COM1. Prints the
# program's RESULT line; nothing of the session is left when it ends.
# Usage: run_window_figures.sh BENCH-EXE PYRELLE-DEVICESIM [RECORDS] [RUNS]
set -euo pipefail
exe=$(realpath "$1")
devicesim=$(realpath "$2")
shift 2
source "$(dirname "$0")/../../tests/window/win32/wine_session.sh"

trap wine_session_stop EXIT
wine_session_start "$(mktemp -d "${TMPDIR:-/tmp}/pyrelle-bench-window.XXXXXX")"
wine_session_device "$devicesim" 1 --instant
load=$(cut -d' ' -f1 /proc/loadavg)
# Wine ends its lines with CR LF. The load average goes into the figure: Wine's figures
# depend on what else runs on the machine.
"$wine" "$exe" 1 "$@" | tr -d '\r' |
  awk -F '\t' -v OFS='\t' -v load="$load" '$1 == "RESULT" { $3 = $3 " (load " load ")" } 1'
