# Sourced by the scripts that show the Windows window under wine: an X server of their own, and
# a wine virtual desktop that gives the window a frame and caption without a window manager.

# Starts Xvfb (1600 x 1000) on a display number that it picks free itself, waits until the
# server answers, and exports DISPLAY, and VARNICK_XVFB_DISPLAY with the same value so a script
# started from here knows the display is a throwaway one. stop_xvfb ends it.
start_xvfb() {
  local numbers
  numbers=$(mktemp "${TMPDIR:-/tmp}/quarnel-xvfb.XXXXXX")
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$numbers" >/dev/null 2>&1 &
  xvfb_pid=$!
  local deadline=$((SECONDS + 30))
  while [ ! -s "$numbers" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      echo "Xvfb did not start" >&2
      rm -f "$numbers"
      stop_xvfb
      return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$(head -1 "$numbers")" VARNICK_XVFB_DISPLAY
  VARNICK_XVFB_DISPLAY=$DISPLAY
  rm -f "$numbers"
  until timeout 5 xdpyinfo >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then
      echo "Xvfb on $DISPLAY does not answer" >&2
      stop_xvfb
      return 1
    fi
    sleep 0.1
  done
}

stop_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
}

# Makes every listed program of WINEPREFIX open its windows on the wine virtual desktop NAME
# of SIZE (WIDTHxHEIGHT): an X window of that name (NAME - Wine desktop) in which wine draws
# the windows, their frames and captions, and to which the keyboard goes.
#   use_virtual_desktop NAME SIZE PROGRAM.exe...
use_virtual_desktop() {
  local name=$1 size=$2 program entries
  shift 2
  entries=$WINEPREFIX/drive_c/quarnel-desktop.reg
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"%s"="%s"\r\n' "$name" "$size"
    for program in "$@"; do
      printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s\\Explorer]\r\n"Desktop"="%s"\r\n' \
        "$program" "$name"
    done
  } >"$entries"
  local status=0
  timeout 60 wine reg import 'C:\quarnel-desktop.reg' >/dev/null 2>&1 || status=$?
  rm -f "$entries"
  return $status
}
