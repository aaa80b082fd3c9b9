#!/usr/bin/env bash
# Command-line tests of the Windows programs under wine: a load, a failed load, an image
# written whole, a device name in a file's place, a folder or the source as the image; with
# varnick-split, a split, the names a set's zip beside the target asks for, --compare with a
# zip, a device as a ROM file, a locked directory and a watched source rewritten. Needs
# WINEPREFIX with a running wineserver (scripts/test-windows.sh). Every program run is bounded.
#   scripts/windows_cli_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
load="$build/bin/quarnel-load.exe"
split="$build/bin/varnick-split.exe"
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-wincli.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

source "$here/windows_test_helpers.sh"

printf 'S1071000010203' >partial.s19
printf 'S107100001020304DE\nS9030000FC\n' >good.s19
printf 'S107100001020304DF\n' >bad.s19

# quarnel-load
win "$load" good.s19 --image image.bin
check "load: OK and the image" same "$status:$(cat out.txt):$(od -An -tx1 -j0x1000 -N5 image.bin | tr -d ' ')" "0:OK:01020304ff"
check "load: the image is 2 MiB" same "$(stat -c %s image.bin)" "2097152"

win "$load" bad.s19
check "load: a bad checksum" same "$status:$(cat out.txt)" "1:Bad Data checksum."

win "$load" missing.s19
check "load: a missing file gives the Windows error number" same "$status:$(cat out.txt)" \
  "1:SSLex0101e: Error opening file, missing.s19, 2"

win "$load" NUL
check "load: a device name is not opened" same "$status:$(cat out.txt)" "1:SSLex0101e: Error opening file, NUL, 87"

mkdir folder
win "$load" folder
check "load: a directory" same "$status:$(cat out.txt)" "1:SSLex0101e: Error opening file, folder, 336"

cp image.bin kept.bin
win "$load" good.s19 --image NUL
check "load: NUL takes the image" same "$status:$(cat out.txt)" "0:OK"
win "$load" good.s19 --image nodir/image.bin
check "load: an image that cannot be written" has err.txt "cannot write nodir/image.bin: No such file or directory"
check "load: ... leaves no file behind" same "$(ls -A | grep -c '^\.')" "0"

win "$load" good.s19 --image folder
check "load: a folder as the image is named as one" same "$status:$(cat err.txt)" \
  "1:quarnel-load: cannot write folder: Is a directory"

# The source as its own image, under its name and others: it would be lost, so it is refused.
cp good.s19 source.s19
ln source.s19 hardlink.s19
ln -s source.s19 symlink.s19
for out in source.s19 hardlink.s19 symlink.s19 SOURCE.S19 "$(winepath -w "$work/source.s19" | tr -d '\r')"; do
  win "$load" source.s19 --image "$out"
  check "load: --image $out, the source itself, is refused" same "$status:$(cat out.txt):$(cat err.txt)" \
    "1:OK:quarnel-load: cannot write $out: it is the file being loaded"
done
check "load: ... and the source is kept" cmp -s source.s19 good.s19

win "$load" "/?"
check "load: /? is --help" same "$status:$(head -1 out.txt)" "0:Usage: quarnel-load [--image OUT] FILE"
win "$load" --version=1
check "load: --version=1 is a usage error naming it" same "$status:$(head -1 err.txt)" \
  "2:quarnel-load: option '--version=1' takes no value"

name=$'\xc3\xa9t\xc3\xa9-\xe2\x82\xac.s19'  # "été-€.s19"
cp good.s19 "$name"
win "$load" "$name"
check "load: a UTF-8 file name" same "$status:$(cat out.txt)" "0:OK"
win "$load" "missing-$name"
check "load: a UTF-8 name in a message" same "$(cat out.txt)" "SSLex0101e: Error opening file, missing-$name, 2"

if [ -x "$split" ] || [ -f "$split" ]; then
  source "$here/windows_split_cli_test.sh"
fi

if ((failures)); then
  echo "windows_cli_test: $failures failed"
  exit 1
fi
echo "windows_cli_test: all passed"
