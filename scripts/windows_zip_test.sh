#!/usr/bin/env bash
# Unpacks the Windows download into the wine prefix's C: drive and runs both command-line
# programs from there: a load and a split, by Windows paths. Varnick.exe, the window, must be
# there too (scripts/windows_installer_test.sh starts it, as it needs an X server). Needs
# WINEPREFIX with a running wineserver.
# A C program of one's own is built against the zip's quarnel.h and quarnel.lib, as a user
# would, and runs beside its quarnel.dll.
#   scripts/windows_zip_test.sh ZIP
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
zip=$(realpath "$1")
drive="$WINEPREFIX/drive_c"
rm -rf "$drive/varnick-zip"
mkdir -p "$drive/varnick-zip/roms"
unzip -q "$zip" -d "$drive/varnick-zip"
folder=$(basename "$zip" .zip)
for file in Varnick.exe quarnel.dll quarnel.lib quarnel.def quarnel.h quarnel-load.exe varnick-split.exe README.txt; do
  [ -f "$drive/varnick-zip/$folder/$file" ] || { echo "windows_zip_test: $file missing from the zip"; exit 1; }
done
grep -q 'varnick-split --help' "$drive/varnick-zip/$folder/README.txt"
# The Windows build's own help: its --run names cmd.exe.
grep -q ' cmd.exe /c and exit with its status' "$drive/varnick-zip/$folder/README.txt" ||
  { echo "windows_zip_test: README.txt is not the Windows build's help"; exit 1; }
printf 'S1076000010203048E\r\nS9030000FC\r\n' >"$drive/varnick-zip/game.s19"

cd "$drive/varnick-zip"
run() { timeout 60 wine "C:\\varnick-zip\\$folder\\$1" "${@:2}" >out.raw 2>&1; tr -d '\r' <out.raw; }
[ "$(run quarnel-load.exe 'C:\varnick-zip\game.s19')" = "OK" ]
run varnick-split.exe --main 'C:\varnick-zip\game.s19' --target 'C:\varnick-zip\roms' >/dev/null
[ "$(ls roms | wc -l)" = "5" ]
[ "$(od -An -tx1 -N4 roms/136021.214 | tr -d ' ')" = "01020304" ]

# examples/load_example.c against the unpacked files only.
unpacked="$drive/varnick-zip/$folder"
x86_64-w64-mingw32-gcc-posix -std=c11 -Wall -Wextra -Werror -I"$unpacked" "$source_dir/examples/load_example.c" \
  "$unpacked/quarnel.lib" -o "$unpacked/load_example.exe"
[ "$(run load_example.exe 'C:\varnick-zip\game.s19' 0x6000 | head -1)" = 'C:\varnick-zip\game.s19: OK' ]
echo "windows_zip_test: the unpacked programs load and split; a C program links the import library"
