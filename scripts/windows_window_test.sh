#!/usr/bin/env bash
# Starts Varnick.exe under wine and drives it with the keyboard (xdotool) through its real
# dialogs, as a person would, then checks from outside what it did:
#   - Ctrl+T, a new nested target directory typed into the directory chooser: No to the
#     question creates nothing and leaves the chooser open, Yes creates it;
#   - Ctrl+1, the source's name typed into the open-file dialog: the ROM files are byte for
#     byte those the Linux build's varnick-split writes; Ctrl+1 again, the dialog preset to the
#     last file: the panel says "(2nd time)"; Ctrl+3 with the sound code, checked the same way;
#   - the choices are kept in Tolmar.ini, and a restarted Varnick.exe shows the target;
#   - Alt+F4 ends the program.
# What a window shows is read by BUILD_DIR/bin/window-text.exe. The windows open on a wine
# virtual desktop (scripts/wine_display.sh): one X window that takes the keyboard.
#   scripts/windows_window_test.sh WINDOWS_BUILD [LINUX_BUILD]     LINUX_BUILD: build-host
# scripts/test-windows.sh runs it in its wine prefix and X server; run alone, it makes both
# for itself.
set -Eeuo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "$1")/bin
linux=$(realpath "${2:-$source_dir/${QUARNEL_HOST_BUILD:-build-host}}")
source "$source_dir/scripts/wine_display.sh"
window_text=$bin/window-text.exe
desktop=varnick-test
start=$SECONDS

own_prefix=
finish() {
  local status=$?
  [ -z "$varnick" ] || { kill "$varnick" 2>/dev/null || true; wait "$varnick" 2>/dev/null || true; }
  if [ -n "$own_prefix" ]; then
    timeout 60 wineserver -k 2>/dev/null || true
    rm -rf "$own_prefix"
  else
    rm -rf "${drive:-/nonexistent}/varnick-window-test"
  fi
  stop_xvfb
  exit $status
}
trap finish EXIT
trap 'echo "windows_window_test: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

# Run alone: a display and a wine prefix of its own, so no key reaches a person's desktop and
# no setting of theirs is touched.
if [ -z "${VARNICK_XVFB_DISPLAY:-}" ] || [ "${DISPLAY:-}" != "$VARNICK_XVFB_DISPLAY" ]; then
  start_xvfb
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-wine.XXXXXX")
  own_prefix=$WINEPREFIX
  wineserver -p
  timeout 300 wine cmd /c exit >/dev/null 2>&1
fi
drive=$WINEPREFIX/drive_c
work=$drive/varnick-window-test  # C:\varnick-window-test
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
  echo "windows_window_test: $*" >&2
  import -window root "$work/failure.png" 2>/dev/null && cp "$work/failure.png" "${TMPDIR:-/tmp}/windows_window_test-failure.png" &&
    echo "windows_window_test: the screen is in ${TMPDIR:-/tmp}/windows_window_test-failure.png" >&2
  exit 1
}

# The ROM files in directory $1 are those of $2, byte for byte, and no others.
same_roms() {
  [ "$(ls "$1")" = "$(ls "$2")" ] || fail "$1 holds $(ls "$1" | tr '\n' ' '), varnick-split wrote $(ls "$2" | tr '\n' ' ')"
  local file
  for file in "$2"/*; do
    cmp -s "$file" "$1/$(basename "$file")" || fail "$1/$(basename "$file") differs from the Linux build's"
  done
}

# The sources: the main code fills every window of Split; the sound code those of Split Sound.
srec_cat -generate 0x6000 0x10000 -repeat-string "main code " -o main.s19 -address-length=2
srec_cat -generate 0x4000 0x8000 -repeat-string "sound code " -o sound.s19 -address-length=2
mkdir -p linux/main linux/sound
"$linux/cli/varnick-split" --main main.s19 --target linux/main >/dev/null
"$linux/cli/varnick-split" --sound sound.s19 --target linux/sound >/dev/null

timeout 60 wine cmd /c echo %APPDATA% >appdata.raw 2>/dev/null
appdata=$(tr -d '\r\n' <appdata.raw)
ini=$drive/${appdata#C:\\}
ini=${ini//\\//}/Tolmar.ini
rm -f "$ini"  # a first start
use_virtual_desktop "$desktop" 1280x900 Varnick.exe window-text.exe

start_varnick "$bin/Varnick.exe"
echo "windows_window_test: the window is up after $((SECONDS - start)) s"

# The target directory, typed over the name the chooser offers: C:\varnick-window-test\mame
# roms\board 1 does not exist yet. No to the question leaves the chooser open and creates
# nothing; Yes creates it with its parent.
target='C:\varnick-window-test\mame roms\board 1'
target_unix="$work/mame roms/board 1"
press ctrl+t
wait_until 30 "Ctrl+T opened no directory chooser" has_line "Select Directory" '^Edit'
type_text "$target"
press Return
wait_until 30 "the chooser did not ask to create the directory" \
  has_line Confirm "The specified directory does not exist. Create it?"
press n
wait_until 30 "the question stayed after No" gone Confirm
has_line "Select Directory" '^Edit' || fail "No closed the chooser"
[ ! -e "$work/mame roms" ] || fail "No created the directory"
press Return
wait_until 30 "the chooser did not ask again" has_line Confirm "Create it?"
press Return  # Yes, the default
wait_until 30 "the chooser stayed open after Yes" gone "Select Directory"
[ "$(target_line)" = "$target" ] || fail "the top line shows \"$(target_line)\", not the target \"$target\""
[ -d "$target_unix" ] || fail "the target directory $target was not created"

split_with 1 'C:\varnick-window-test\main.s19'
wait_until 60 "the panel did not report the split of main.s19" panel_says "Split: main.s19"
panel_says "(2nd time)" && fail "the first split already says (2nd time)"
same_roms "$target_unix" linux/main
first=$(panel)

# Again with the file the dialog offers: the last one.
press ctrl+1
wait_until 30 "Ctrl+1 opened no file dialog" has_line Open '^Edit'
shown Open | grep -q $'^Edit\t.*main\\.s19$' || fail "the file dialog is not preset to main.s19: $(shown Open | grep '^Edit')"
press Return
wait_until 30 "the file dialog stayed open" gone Open
wait_until 60 "the panel did not change to the second split" panel_says "(2nd time)"
[ "$(panel)" != "$first" ] || fail "the panel did not change"

split_with 3 'C:\varnick-window-test\sound.s19'
wait_until 60 "the panel did not report the split of sound.s19" panel_says "Split Sound: sound.s19"
# The sound code's ROM files land beside the main code's.
for file in linux/sound/*; do
  cmp -s "$file" "$target_unix/$(basename "$file")" || fail "$(basename "$file") of Split Sound differs from the Linux build's"
done

# Remembered: in Tolmar.ini, with Windows line ends, and shown by a new start.
[ "$(grep -c $'\r$' "$ini")" = "$(wc -l <"$ini")" ] || fail "Tolmar.ini has lines without CR LF: $(od -c "$ini" | head -5)"
settings=$(tr -d '\r' <"$ini")
for entry in 'LastDir=C:\varnick-window-test\main.s19' 'LastDirSound=C:\varnick-window-test\sound.s19' \
             "LastTargetDir=$target"; do
  grep -qxF -- "$entry" <<<"$settings" || fail "Tolmar.ini lacks $entry: $settings"
done
close_varnick
start_varnick "$bin/Varnick.exe"
[ "$(target_line)" = "$target" ] || fail "after a restart the top line shows \"$(target_line)\", not \"$target\""
close_varnick
echo "windows_window_test: chooser, file dialog, splits, panel and settings checked in $((SECONDS - start)) s"
