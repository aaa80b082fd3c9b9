#!/usr/bin/env bash
# Starts the Windows build's Varnick.exe under wine on a virtual X display (Xvfb) and saves PNG
# pictures of its window, at 96 and at 192 DPI, so the window can be seen without Windows.
#   scripts/screenshot-windows.sh [FILE.png]    default: build-windows/varnick-windows.png
# FILE.png shows the window at 96 DPI after three splits (a good one, a warned one and a failed
# one), done with the keyboard through the real file dialog; FILE@2x.png the same at 192 DPI.
# FILE-loop.png and FILE-loop@2x.png show the emulator panel filled: a split into another target
# compared with a reference set in which one file differs, and an emulator that ended by itself
# with an error line.
# It runs in a wine prefix made for it and removed after it; the window sits on a wine virtual
# desktop, which draws its frame and caption.
set -Eeuo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-windows/varnick-windows.png}")
stem=${out%.png}
mkdir -p "$(dirname "$out")"
log=$(mktemp "${TMPDIR:-/tmp}/quarnel-screenshot-build.XXXXXX")
if ! bash scripts/build-windows.sh --target Varnick window-text varnick-split >"$log" 2>&1; then
  cat "$log" >&2
  echo "screenshot-windows: the build failed (above)" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
bin=$PWD/${QUARNEL_WINDOWS_BUILD:-build-windows}/bin
source scripts/wine_display.sh
window_text=$bin/window-text.exe
desktop=varnick-shot

fail() {
  echo "screenshot-windows: $*" >&2
  exit 1
}
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-wine.XXXXXX")
finish() {
  [ -z "${varnick:-}" ] || { kill "$varnick" 2>/dev/null || true; wait "$varnick" 2>/dev/null || true; }
  timeout 60 wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  stop_xvfb
}
trap finish EXIT
trap 'echo "screenshot-windows: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
start_xvfb
wineserver -p
timeout 300 wine cmd /c exit >/dev/null 2>&1
use_virtual_desktop "$desktop" 1600x1000 Varnick.exe window-text.exe

# The splits' files, as a Windows user's would lie: the main code fills every window of Split;
# given to Split MPageHi it has data outside that button's window (a warning); Split Sound
# finds a directory where one of its ROM files should go (a failure).
drive=$WINEPREFIX/drive_c
mkdir -p "$drive/mame/roms/136021.208" "$drive/board"
srec_cat -generate 0x6000 0x10000 -repeat-string "main code " -o "$drive/board/main.s19" -address-length=2
srec_cat -generate 0x4000 0x8000 -repeat-string "sound code " -o "$drive/board/sound.s19" -address-length=2
timeout 60 wine cmd /c echo %APPDATA% >"$drive/appdata.raw" 2>/dev/null
appdata=$(tr -d '\r\n' <"$drive/appdata.raw")
appdata=$drive/${appdata#C:\\}
ini=${appdata//\\//}/Tolmar.ini
splits_ini() { printf '[Settings]\r\nLastTargetDir=C:\\mame\\roms\r\n' >"$ini"; }
# The loop's picture: its own target, restarted after each split, compared with a reference set
# made by the same split with one byte of 136021.102 changed; the emulator fails at once.
loop_ini() {
  printf '[Settings]\r\nLastTargetDir=C:\\mame\\loop\r\nEmulatorRestart=1\r\nReferenceSet=C:\\mame\\reference\r\n%s\r\n' \
    'EmulatorCommand=echo board: required ROM 136021.105.1l not found 1>&2 & exit 3' >"$ini"
}
mkdir -p "$drive/mame/loop" "$drive/mame/reference"
timeout 60 wine "$bin/varnick-split.exe" --main 'C:\board\main.s19' --target 'C:\mame\reference' >/dev/null 2>&1 ||
  fail "varnick-split.exe did not make the reference set"
printf '\x55' | dd of="$drive/mame/reference/136021.102" bs=1 seek=100 conv=notrunc status=none
status_says() { shown "$title" | grep -q -- "$1"; }
# Saves the window as the PNG $1, taken at $2 DPI; sets width to its width.
picture() {
  sleep 1  # what a dialog just closed covered is drawn again
  timeout 30 wine "$window_text" --rect "$title" >"$drive/rect.raw" 2>/dev/null || fail "no window to picture"
  read -r left top right bottom < <(tr -d '\r' <"$drive/rect.raw")
  import -window "$desktop_window" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$1"
  echo "screenshot-windows: $1 ($2 DPI, $((right - left)) x $((bottom - top)))"
  width=$((right - left))
}

widths=()
for dpi in 96 192; do
  png=$out
  [ "$dpi" = 96 ] || png=$stem@2x.png
  timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  splits_ini
  start_varnick "$bin/Varnick.exe"
  split_with 1 'C:\board\main.s19'
  wait_until 60 "Split did not report main.s19" panel_says "Split: main.s19"
  split_with 2 'C:\board\main.s19'
  wait_until 60 "Split MPageHi did not report main.s19" panel_says "Split MPageHi: main.s19"
  split_with 3 'C:\board\sound.s19'
  wait_until 60 "Split Sound did not report sound.s19" panel_says "Split Sound: sound.s19"
  picture "$png" "$dpi"
  widths+=("$width")
  close_varnick

  loop_png=${stem}-loop.png
  [ "$dpi" = 96 ] || loop_png=${stem}-loop@2x.png
  loop_ini
  rm -f "$drive/mame/loop"/*  # a first split there at each DPI
  start_varnick "$bin/Varnick.exe"
  split_with 1 'C:\board\main.s19'
  wait_until 60 "Split did not report main.s19" panel_says "Split: main.s19"
  wait_until 60 "the emulator's end was not shown" status_says "ended by itself"
  picture "$loop_png" "$dpi"
  close_varnick
done
# Twice the DPI, about twice the width: the window scales rather than being stretched or left small.
[ $((widths[1] * 10)) -ge $((widths[0] * 18)) ] || fail "at 192 DPI the window is ${widths[1]} wide, at 96 DPI ${widths[0]}"
