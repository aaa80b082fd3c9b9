#!/usr/bin/env bash
# Runs two builds of varnick-split on the same splits and compares what they do: standard
# output, standard error, exit status and every file they leave in the target directory. For
# checking that a change to the split code changes nothing a user can see.
#   scripts/compare_splits.sh OLD_VARNICK_SPLIT NEW_VARNICK_SPLIT [SOURCE...]
# The sources default to the files in samples/. Prints each run that differs and then
# "N runs, M differ"; exit status 0 when none differ, 1 when some do, 2 for a usage error.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: scripts/compare_splits.sh OLD_VARNICK_SPLIT NEW_VARNICK_SPLIT [SOURCE...]" >&2
  exit 2
fi
old=$(realpath "$1") new=$(realpath "$2")
shift 2
for tool in "$old" "$new"; do
  if [[ ! -x $tool ]]; then
    echo "compare_splits: $tool is not an executable" >&2
    exit 2
  fi
done
sources=("$@")
if [[ ${#sources[@]} -eq 0 ]]; then
  sources=("$(dirname "$0")"/../samples/*)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-splits-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
names=()
for source in "${sources[@]}"; do
  cp "$source" "$work/in/"
  names+=("in/$(basename "$source")")
done
printf 'S107100001020304E0\n' >"$work/in/bad-checksum.s19"
: >"$work/in/empty.s19"

# Runs one split with TOOL in a fresh copy of the work directory (relative paths, so both sides
# print the same names) and writes what it did to OUT.
run() {
  local tool=$1 out=$2
  shift 2
  local dir=$work/run
  rm -rf "$dir"
  mkdir -p "$dir/roms"
  cp -r "$work/in" "$dir/in"
  local status=0
  (cd "$dir" && "$tool" "$@" >stdout 2>stderr </dev/null) || status=$?
  {
    echo "exit $status"
    echo "--- stdout"
    sed "s|$tool|varnick-split|g" "$dir/stdout"
    echo "--- stderr"
    sed "s|$tool|varnick-split|g" "$dir/stderr"
    echo "--- roms"
    (cd "$dir/roms" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
  } >"$out"
}

runs=0 differ=0
compare() {
  runs=$((runs + 1))
  run "$old" "$work/old.out" "$@"
  run "$new" "$work/new.out" "$@"
  if ! cmp -s "$work/old.out" "$work/new.out"; then
    differ=$((differ + 1))
    echo "differs: varnick-split $*"
    diff "$work/old.out" "$work/new.out" | head -20 || true
  fi
}

for name in "${names[@]}" in/bad-checksum.s19 in/empty.s19 in/missing.s19; do
  compare --main "$name" --target roms
  compare --page-hi "$name" --target roms
  compare --sound "$name" --target roms
  compare --main "$name" --page-hi "$name" --sound "$name" --target roms
  compare --strict --sound "$name" --target roms
  compare -q --main "$name" --target roms
  compare --main "$name" --target roms/missing
  compare --sound "$name" --target in/bad-checksum.s19
done
compare --help
compare --version
compare --target roms
compare --main
compare --main x --target ""
compare --bogus

echo "$runs runs, $differ differ"
[[ $differ -eq 0 ]]
