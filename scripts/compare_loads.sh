#!/usr/bin/env bash
# Loads every file through two builds of quarnel-load and compares what they answer: the loader
# message, the exit status and all 2 MiB of the image. For checking that a change to the loader
# changes nothing a caller can see.
#   scripts/compare_loads.sh OLD_QUARNEL_LOAD NEW_QUARNEL_LOAD FILE|DIR...
# Directories are searched for regular files, recursively. Prints each file that differs and
# then "N files, M differ"; exit status 0 when none differ, 1 when some do, 2 for a usage error.
set -euo pipefail

if [[ $# -lt 3 ]]; then
  echo "usage: scripts/compare_loads.sh OLD_QUARNEL_LOAD NEW_QUARNEL_LOAD FILE|DIR..." >&2
  exit 2
fi
old=$1 new=$2
shift 2
for tool in "$old" "$new"; do
  if [[ ! -x $tool ]]; then
    echo "compare_loads: $tool is not an executable" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-loads-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prints the message and exit status of one load, and leaves its image in $work/$2.image.
load() {
  local tool=$1 side=$2 file=$3 status=0
  rm -f "$work/$side.image"
  "$tool" "$file" --image "$work/$side.image" >"$work/$side.out" 2>/dev/null </dev/null || status=$?
  echo "exit $status" >>"$work/$side.out"
}

files=0 differ=0
while IFS= read -r -d '' file; do
  files=$((files + 1))
  load "$old" old "$file"
  load "$new" new "$file"
  if ! cmp -s "$work/old.out" "$work/new.out"; then
    differ=$((differ + 1))
    echo "$file: answers differ: $(tr '\n' ' ' <"$work/old.out")| $(tr '\n' ' ' <"$work/new.out")"
  elif ! cmp -s "$work/old.image" "$work/new.image"; then
    differ=$((differ + 1))
    echo "$file: images differ, first at $(cmp "$work/old.image" "$work/new.image" 2>&1 | sed -n 's/.*differ: //p')"
  fi
done < <(find "$@" -type f -print0 | sort -z)

echo "$files files, $differ differ"
[[ $differ -eq 0 ]]
