#!/usr/bin/env bash
# Checks the resources of the Windows download's files without running them: each program, the
# DLL and the installer carry version information with the project's one version (CMake's
# project(), as the build's cache holds it) and LICENSE's copyright line, and each program's
# manifest asks to run asInvoker. Reads them with wrestool (icoutils).
#   scripts/windows_resources_test.sh BUILD_DIR PACKAGE_FOLDER INSTALLER
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 folder=$2 installer=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/varnick-resources.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "windows_resources_test: no project version in $build/CMakeCache.txt" >&2; exit 1; }
copyright=$(grep -m1 '^Copyright ' LICENSE)
numbers=$(echo "$version.0.0.0" | cut -d. -f1-4)

# Prints the version information of the resource file $1 (a VS_VERSIONINFO block) as lines
# "fixed FILEVERSION PRODUCTVERSION FILETYPE" and "NAME=VALUE" for each string.
version_info() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()

def block(at):
    """Returns (length, value length, type, key, where the value starts) of the block at `at`."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = data.index(b"\0\0", at + 6)
    while (end - at - 6) % 2:
        end = data.index(b"\0\0", end + 1)
    key = data[at + 6:end].decode("utf-16-le")
    value = (end + 2 + 3) & ~3
    return length, value_length, kind, key, value

def children(start, end):
    at = (start + 3) & ~3
    while at < end:
        length = struct.unpack_from("<H", data, at)[0]
        if length == 0:
            break
        yield at
        at = (at + length + 3) & ~3

length, value_length, _, key, value = block(0)
assert key == "VS_VERSION_INFO", key
signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, value)
assert signature == 0xFEEF04BD, hex(signature)
file_type = struct.unpack_from("<I", data, value + 36)[0]
dotted = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
print("fixed", dotted(file_ms, file_ls), dotted(product_ms, product_ls), file_type)
for info in children(value + value_length, length):
    info_length, _, _, info_key, info_value = block(info)
    if info_key != "StringFileInfo":
        continue
    for table in children(info_value, info + info_length):
        table_length, _, _, _, table_value = block(table)
        for string in children(table_value, table + table_length):
            _, chars, _, name, text = block(string)
            print("%s=%s" % (name, data[text:text + 2 * chars].decode("utf-16-le").rstrip("\0")))
EOF
}

# What each file must say: file | FILETYPE (1 a program, 2 a DLL) | OriginalFilename | whether
# it has a program manifest of ours.
files=(
  "Varnick.exe|1|Varnick.exe|yes"
  "varnick-split.exe|1|varnick-split.exe|yes"
  "quarnel-load.exe|1|quarnel-load.exe|yes"
  "quarnel.dll|2|quarnel.dll|no"
)
for row in "${files[@]}"; do
  IFS='|' read -r file type original manifest <<<"$row"
  path="$folder/$file"
  before=$failures
  if ! wrestool -x --raw --type=16 "$path" >"$work/info.bin" 2>/dev/null || [ ! -s "$work/info.bin" ]; then
    fail "$file: no version information"
    continue
  fi
  version_info "$work/info.bin" >"$work/info.txt"
  expected=(
    "fixed $numbers $numbers $type"
    "FileVersion=$version"
    "ProductVersion=$version"
    "ProductName=Varnick"
    "LegalCopyright=$copyright"
    "OriginalFilename=$original"
  )
  for line in "${expected[@]}"; do
    grep -qxF -- "$line" "$work/info.txt" || fail "$file: no '$line' in:$(printf '\n'; cat "$work/info.txt")"
  done
  grep -qx 'FileDescription=..*' "$work/info.txt" || fail "$file: no FileDescription"
  grep -qx 'CompanyName=..*' "$work/info.txt" || fail "$file: no CompanyName"
  if [ "$manifest" = yes ]; then
    wrestool -x --raw --type=24 "$path" >"$work/manifest.xml" 2>/dev/null || true
    grep -q '<requestedExecutionLevel level="asInvoker"' "$work/manifest.xml" ||
      fail "$file: its manifest does not ask for asInvoker"
  fi
  [ "$failures" -gt "$before" ] || echo "ok   $file: version $version, $original, asInvoker: $manifest"
done

# The installer: makensis writes its version information and manifest from varnick.nsi.
if wrestool -x --raw --type=16 "$installer" >"$work/info.bin" 2>/dev/null && [ -s "$work/info.bin" ]; then
  version_info "$work/info.bin" >"$work/info.txt"
  for line in "fixed $numbers $numbers 1" "ProductVersion=$version" "LegalCopyright=$copyright"; do
    grep -qxF -- "$line" "$work/info.txt" || fail "installer: no '$line' in:$(printf '\n'; cat "$work/info.txt")"
  done
else
  fail "installer: no version information"
fi
wrestool -x --raw --type=24 "$installer" >"$work/manifest.xml" 2>/dev/null || true
grep -q 'level="asInvoker"' "$work/manifest.xml" || fail "installer: its manifest does not ask for asInvoker"

if ((failures)); then
  echo "windows_resources_test: $failures failed"
  exit 1
fi
echo "windows_resources_test: version $version and asInvoker in every file"
