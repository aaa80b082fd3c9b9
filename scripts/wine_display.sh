# Sourced by the scripts that show Varnick.exe under wine and drive it from outside
# (scripts/windows_window_test.sh, scripts/screenshot-windows.sh): an X server of their own, a
# wine virtual desktop that gives the windows a frame and caption without a window manager,
# and the keyboard and window-text.exe to work the window.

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
  # The caption's buttons are drawn with the symbol font Marlett (fonts-wine), which Debian's
  # wine finds only among the prefix's fonts: without it the close button reads "r".
  if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  fi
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

# Driving a window from outside. The caller sets window_text (the path of window-text.exe)
# and desktop (the virtual desktop's name), and defines fail MESSAGE, which does not return.

# Prints what the window titled $1 shows (window-text's lines), or fails with status 1 while
# there is none. Wine's output goes to a file: a pipe would stay open while any helper process
# wine starts lives.
shown() {
  local out
  out=$(mktemp "${TMPDIR:-/tmp}/quarnel-shown.XXXXXX")
  if ! timeout 30 wine "$window_text" "$1" >"$out" 2>/dev/null; then
    rm -f "$out"
    return 1
  fi
  cat "$out"
  rm -f "$out"
}
has_line() { shown "$1" | grep -q -- "$2"; }
gone() { ! shown "$1" >/dev/null; }

# Waits up to $1 seconds until the command after $2 succeeds; fails with $2 when it never does.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what (waited $seconds s)"
    sleep 0.2
  done
}

# Sets desktop_window to the X window of the virtual desktop, waiting for it up to 30 s.
find_desktop_window() {
  desktop_window=$(timeout 30 xdotool search --sync --name "^$desktop - Wine desktop\$" | head -1)
  [ -n "$desktop_window" ] || fail "no X window of the virtual desktop $desktop"
}

# Keys and text go to the virtual desktop's X window; wine hands them to its active window.
press() {
  timeout 10 xdotool windowfocus --sync "$desktop_window"
  timeout 10 xdotool key --delay 60 "$@"
}
type_text() {
  timeout 10 xdotool windowfocus --sync "$desktop_window"
  timeout 30 xdotool type --delay 25 -- "$1"
}

# Varnick.exe: its window's title, panel and top line.
title="Nebulon ROM file splitter"
varnick=
panel() { shown "$title" | sed -n 's/^VarnickResultPanel\t//p'; }
panel_says() { panel | grep -qF -- "$1"; }
# The top line is the last of the window's own lines before its panels (whose lines follow).
target_line() { shown "$title" | sed '/^VarnickResultPanel/q' | grep '^Static' | tail -1 | cut -f2-; }

# Starts $1 (Varnick.exe) and waits until its window shows the panel; varnick is its process.
start_varnick() {
  wine "$1" >/dev/null 2>&1 &
  varnick=$!
  wait_until 60 "the window did not show its panel" has_line "$title" '^VarnickResultPanel'
  find_desktop_window
}

# Closes the window with Alt+F4 and waits for the program to end.
close_varnick() {
  press alt+F4
  wait_until 30 "Varnick.exe did not end after Alt+F4" eval '! kill -0 "$varnick" 2>/dev/null'
  wait "$varnick" || fail "Varnick.exe ended with status $?"
  varnick=
  gone "$title" || fail "the window is still there after its program ended"
}

# Answers the open-file dialog of the split button with Ctrl+$1 with the Windows path $2
# (typed over the preset name), or with the preset when $2 is empty.
split_with() {
  press "ctrl+$1"
  wait_until 30 "Ctrl+$1 opened no file dialog" has_line Open '^Edit'
  [ -z "$2" ] || type_text "$2"
  press Return
  wait_until 30 "the file dialog stayed open" gone Open
}
