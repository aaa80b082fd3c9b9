#!/usr/bin/env bash
# Loads the hostile files too large for the unit tests, one process each, and reports the
# loader message, the wall time and the peak memory; after each one a good file must still
# load into the right image. Needs about 1.3 GB of disk in $TMPDIR (default /tmp).
#   bench/hostile.sh            builds quarnel-load in $BUILD (default build/) first
# Exits 1 when a load crashes, hangs (120 s), or a later good load goes wrong.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
build=${BUILD:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target quarnel-load min_decoder make_records >/dev/null
load=$build/loader/quarnel-load

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-hostile-XXXXXX")
trap 'kill "${writer:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/bench/make_records" "$work" >/dev/null
good=$work/s3-512k.s37
"$build/bench/min_decoder" "$good" "$work/good.bin"

failed=0
# check NAME FILE: one load with its message, time and peak memory, then the good load.
check() {
  local name=$1 file=$2 out status
  out=$(timeout 120 /usr/bin/time -f 'TIME %e %M' "$load" "$file" 2>&1) && status=0 || status=$?
  local message=$(grep -v '^TIME ' <<<"$out" | head -1 | cut -c1-80)
  local stats=($(sed -n 's/^TIME //p' <<<"$out"))
  if ((status > 1)); then
    echo "FAIL $name: exit $status ($message)"
    failed=1
  fi
  printf '%-34s %-60s %7ss %9s KiB\n' "$name" "\"$message\"" "${stats[0]:-?}" "${stats[1]:-?}"
  if ! "$load" "$good" --image "$work/after.bin" >/dev/null || ! cmp -s "$work/after.bin" "$work/good.bin"; then
    echo "FAIL $name: the next good load went wrong"
    failed=1
  fi
}

# 100 MB of hex digits on one line: no record marker, so the lexer stops at once.
head -c 100000000 /dev/zero | tr '\0' 'A' >"$work/digits.txt"
check "100 MB hex line, no marker" "$work/digits.txt"

# The same line behind an S1 marker, count and address: one 100 MB hexdata token.
{ printf 'S1FF0000'; cat "$work/digits.txt"; printf '\n'; } >"$work/s1-digits.s19"
check "100 MB hex line inside an S1 record" "$work/s1-digits.s19"

# 100 MB of line feeds: 100 million blank lines.
head -c 100000000 /dev/zero | tr '\0' '\n' >"$work/linefeeds.txt"
check "100 MB of line feeds" "$work/linefeeds.txt"
rm -f "$work/digits.txt" "$work/s1-digits.s19" "$work/linefeeds.txt"

# 1 GB of random bytes.
head -c 1073741824 /dev/urandom >"$work/random.bin"
check "1 GB of random bytes" "$work/random.bin"
rm -f "$work/random.bin"

# A sparse file of 1 TiB: more than the machine can hold, so the reader must say so.
truncate -s 1T "$work/sparse.s19"
check "1 TiB sparse file" "$work/sparse.s19"
rm -f "$work/sparse.s19"

# A file cut and rewritten while loads run: every load must end in a message, none may crash.
cp "$good" "$work/moving.s37"
(while :; do
  truncate -s 300000 "$work/moving.s37"; cp "$good" "$work/moving.s37"
done) &
writer=$!
declare -A seen
for ((i = 0; i < 200; i++)); do
  message=$(timeout 120 "$load" "$work/moving.s37" 2>&1) && status=0 || status=$?
  if ((status > 1)); then
    echo "FAIL file changing under the load: exit $status ($message)"
    failed=1
  fi
  seen[${message:0:40}]=1
done
kill "$writer"
wait "$writer" 2>/dev/null || true
printf '%-34s %s\n' "file cut while loading, 200 loads" "messages: $(printf '"%s" ' "${!seen[@]}")"

exit $failed
