# Sourced by the scripts that show the Windows main window: a fresh Wine prefix on a virtual X
# server of its own, and simulated devices linked as its COM ports. wine_session_stop (set as
# the caller's EXIT trap) leaves nothing behind: devices, wineserver, X server and prefix go.

wine=${PYRELLE_WINE:-/usr/lib/wine/wine64}
wineserver=${PYRELLE_WINESERVER:-/usr/lib/wine/wineserver64}
wine_session_pids=()

# wine_session_start WORK-DIR [LOG-PIXELS]: the prefix in WORK-DIR/prefix; LOG-PIXELS is the
# desktop's DPI (96 is 100 %, 192 is 200 %).
wine_session_start() {
  wine_session_work=$1
  export WINEPREFIX=$wine_session_work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # A display of our own; the server names a free number.
  exec 3> "$wine_session_work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  wine_session_xvfb=$!
  exec 3>&-
  for _ in $(seq 200); do [[ -s $wine_session_work/display ]] && break; sleep 0.05; done
  export DISPLAY=:$(cat "$wine_session_work/display")

  mkdir -p "$WINEPREFIX"
  # One wineserver for the whole session, so each Wine process starts quickly.
  "$wineserver" -p >/dev/null 2>&1
  "$wine" wineboot -i >/dev/null 2>&1
  # Wine's own Tahoma and title-bar symbols (Debian's fonts-wine) are found only in the
  # prefix's Fonts folder, as on Windows; without them the dialog font falls back and the
  # title bar's buttons show letters.
  ln -sf /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  # Windows of their own, not handed to a window manager: on a bare X server a managed window
  # that closes waits two seconds for a withdrawal that never comes. Read by each process.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # A crashing program ends at once instead of waiting in Wine's debugger for nobody.
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1
  if [[ -n ${2:-} ]]; then
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$2" /f >/dev/null 2>&1
  fi
}

# wine_session_device DEVICESIM COM [OPTIONS...]: a simulated device as COM<n> of the prefix.
wine_session_device() {
  local devicesim=$1 com=$2
  shift 2
  mkdir -p "$wine_session_work/ports"
  "$devicesim" --port-dir "$wine_session_work/ports" --com "$com" "$@" >/dev/null &
  wine_session_pids+=($!)
  for _ in $(seq 200); do [[ -e $wine_session_work/ports/COM$com ]] && break; sleep 0.05; done
  [[ -e $wine_session_work/ports/COM$com ]] || { echo "no simulated COM$com" >&2; return 1; }
  ln -sfn "$wine_session_work/ports/COM$com" "$WINEPREFIX/dosdevices/com$com"
}

wine_session_stop() {
  local pid
  for pid in "${wine_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$wineserver" -k >/dev/null 2>&1 || true
  [[ -n ${wine_session_xvfb:-} ]] && kill "$wine_session_xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  [[ -n ${wine_session_work:-} ]] && rm -rf "$wine_session_work"
  wine_session_pids=() wine_session_xvfb='' wine_session_work=''
}
