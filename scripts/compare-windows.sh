#!/usr/bin/env bash
# Compares the Linux and the Windows build on every file of samples/, the fuzz corpus and
# generated sources: quarnel-load's answer, exit status and image, and varnick-split's report
# and ROM files, byte for byte, and what its --hashes and --compare print (wine's CR LF line
# ends read as LF; a path in a message is given the same on both). Wine's output goes to files,
# not pipes: a pipe would stay open as long as any helper process wine starts. Needs WINEPREFIX
# with a running wineserver (scripts/test-windows.sh).
#   scripts/compare-windows.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Generated sources: every window of every action filled, an Intel HEX file, a damaged one.
python3 - <<'PY'
def s1(a, d):
    b = [len(d) + 3, a >> 8, a & 0xFF] + d
    return "S1" + "".join("%02X" % x for x in b) + "%02X\n" % (~sum(b) & 0xFF)
def ihex(a, d, t=0):
    b = [len(d), a >> 8, a & 0xFF, t] + d
    return ":" + "".join("%02X" % x for x in b) + "%02X\n" % (-sum(b) & 0xFF)
full = "".join(s1(a, [(a * 7 + i) & 0xFF for i in range(32)]) for a in range(0x4000, 0x10000, 32)) + "S9030000FC\n"
open("gen-full.s19", "w").write(full)
open("gen-intel.hex", "w").write("".join(ihex(a, [(a + i) & 0xFF for i in range(16)]) for a in range(0x6000, 0x8000, 16)) + ":00000001FF\n")
open("gen-damaged.s19", "w").write(full[:len(full) // 2] + "S1071000\n")
PY

# Runs a Windows program under wine in the current directory and appends what it printed (CR LF
# read as LF) and "exit N" to the file $1. Both programs print a reason on every path that ends
# in failure, so a failure with no output at all is wine's, not theirs (seen once on a loaded
# machine: exit 1, nothing printed, nothing written, the very next runs fine): such a run is
# made once more, and said on standard error.
wine_run() {
  local out=$1 status attempt
  shift
  for attempt in 1 2; do
    status=0
    timeout 60 wine "$@" >raw.txt 2>&1 || status=$?
    if [ "$status" -eq 0 ] || [ -s raw.txt ] || [ "$attempt" -eq 2 ]; then break; fi
    echo "compare-windows: wine ended $(basename "$1") ${*:2} with exit $status and no output; running it again" >&2
  done
  tr -d '\r' <raw.txt >>"$out"
  rm raw.txt
  echo "exit $status" >>"$out"
}

mkdir files
cp "$source_dir"/samples/* "$source_dir"/loader/fuzz_corpus/* gen-* files/ 2>/dev/null || true
compared=0
differences=0
for file in files/*; do
  name=$(basename "$file")
  rm -rf l w && mkdir -p l/roms w/roms
  (cd l && { "$linux/loader/quarnel-load" "../$file" --image image.bin >out.txt 2>&1; echo "exit $?" >>out.txt; }) || true
  (cd w && wine_run out.txt "$windows/bin/quarnel-load.exe" "../$file" --image image.bin)
  for action in --main --page-hi --sound; do
    (cd l && { "$linux/cli/varnick-split" "$action" "../$file" --target roms >>split.txt 2>&1; echo "exit $?" >>split.txt; }) || true
    (cd w && wine_run split.txt "$windows/bin/varnick-split.exe" "$action" "../$file" --target roms)
  done
  if ! diff -r l w >diff.txt; then
    echo "DIFFERENT: $name"
    head -20 diff.txt
    differences=$((differences + 1))
  fi
  compared=$((compared + 1))
done
# --hashes and --compare: the same identities, and the same differences from a reference set, a
# directory and a zip of it, both under a non-ASCII name. The set is the Linux build's split of
# gen-full.s19 with one file made to differ in one byte, one under today's name (matched by its
# part number) and one left out.
ref=$'r\xc3\xa9f\xc3\xa9rence'  # "référence"
mkdir "$ref"
"$linux/cli/varnick-split" --quiet --main files/gen-full.s19 --sound files/gen-full.s19 --target "$ref" >/dev/null 2>&1
printf '\x5a' | dd of="$ref/136021.102" bs=1 seek=16 conv=notrunc status=none
mv "$ref/136021.203" "$ref/136021.203.1jk"
rm "$ref/136021.208"
(cd "$ref" && zip -q "../$ref.zip" ./*)
rm -rf l w && mkdir -p l/roms w/roms
for set in "$ref" "$ref.zip"; do
  args=(--hashes --compare "../$set" --main ../files/gen-full.s19 --sound ../files/gen-full.s19 --target roms)
  (cd l && { "$linux/cli/varnick-split" "${args[@]}" >>checks.txt 2>&1; echo "exit $?" >>checks.txt; }) || true
  (cd w && wine_run checks.txt "$windows/bin/varnick-split.exe" "${args[@]}")
done
checks_expected=("$(grep -c '^  <rom name="136021\.' l/checks.txt)" "$(grep -c '  136021\.102  differs in 1 byte, first at offset 0x0010' l/checks.txt)"
                 "$(grep -c '  136021\.208  not in ' l/checks.txt)" "$(grep -c '5 same, 1 differs, 1 not in' l/checks.txt)")
if [ "${checks_expected[*]}" != "14 2 2 2" ]; then
  echo "DIFFERENT: the Linux build's --hashes and --compare did not give what this test expects (${checks_expected[*]})"
  cat l/checks.txt
  differences=$((differences + 1))
elif ! diff l/checks.txt w/checks.txt; then
  echo "DIFFERENT: --hashes and --compare"
  differences=$((differences + 1))
fi

# The texts the programs print without a file: help, version, usage errors.
rm -rf l w && mkdir l w
for args in "--help" "--version" "" "--bogus" "--main"; do
  # shellcheck disable=SC2086  # each case is a list of words
  for program in loader/quarnel-load cli/varnick-split; do
    (cd l && { "$linux/$program" $args >>texts.txt 2>&1; echo "exit $?" >>texts.txt; }) || true
    (cd w && wine_run texts.txt "$windows/bin/$(basename "$program").exe" $args)
  done
done
# The help of --run names each system's shell and what ends the command there: left out.
for side in l w; do
  sed '/^  --run COMMAND/,/its whole process tree$/d' $side/texts.txt >$side/texts-common.txt
done
if ! diff l/texts-common.txt w/texts-common.txt; then
  echo "DIFFERENT: the programs' help, version and usage texts"
  differences=$((differences + 1))
fi

echo "compare-windows: $compared files, --hashes and --compare, and the programs' texts, $differences different"
[ "$differences" -eq 0 ]
