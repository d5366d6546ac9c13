#!/usr/bin/env bash
# Runs the Windows main window's test program under Wine on a virtual X server, with two
# simulated devices linked as COM ports of a fresh Wine prefix: COM5 answers at once, COM6
# never answers the program request. Nothing of the session is left when it ends.
# Usage: run_window_test.sh WINDOW-TEST-EXE PYRELLE-DEVICESIM [GTEST-ARGS...]
set -euo pipefail
test_exe=$(realpath "$1")
devicesim=$(realpath "$2")
shift 2
source "$(dirname "$0")/wine_session.sh"

trap wine_session_stop EXIT
wine_session_start "$(mktemp -d "${TMPDIR:-/tmp}/pyrelle-window-wine.XXXXXX")"
wine_session_device "$devicesim" 5 --instant
wine_session_device "$devicesim" 6 --program-mode silent

PYRELLE_TEST_COM=5 PYRELLE_TEST_SILENT_COM=6 "$wine" "$test_exe" "$@"
