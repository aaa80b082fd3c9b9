#!/usr/bin/env bash
# Times whole processes that turn the benchmark files into binary images, side by side:
#   quarnel-load FILE --image OUT      our loader, through the library's exported function
#   min_decoder FILE OUT               the least work that does the job (the yardstick)
#   srec_cat FILE [-intel] -o OUT -binary
#   objcopy -I srec|ihex -O binary FILE OUT
# Runs them interleaved RUNS times (default 15), prints the median of each, the ratios against
# the goals, how load time grows with 1x, 4x and 16x the input, and the peak memory of a load.
#   bench/compare.sh [RUNS]            builds in $BUILD (default build/) first
# Exits 1 when a tool fails or an image comes out wrong; the goals only print "met" or "MISSED".
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
runs=${1:-15}
build=${BUILD:-build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target quarnel-load min_decoder make_records >/dev/null
load=$build/loader/quarnel-load
mind=$build/bench/min_decoder

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/make_records" "$work" 4 16 >/dev/null
files=(s1-64k.s19 s3-512k.s37 ihex-2m.hex s1-64k-crlf.s19)
tools=(quarnel min_decoder srec_cat objcopy)

# run TOOL FILE OUT: one conversion, output and errors thrown away.
run() {
  local in=$work/$2 out=$3 fmt=srec intel=()
  case $2 in *.hex) fmt=ihex intel=(-intel) ;; esac
  case $1 in
    quarnel) "$load" "$in" --image "$out" ;;
    min_decoder) "$mind" "$in" "$out" ;;
    srec_cat) srec_cat "$in" "${intel[@]}" -o "$out" -binary ;;
    objcopy) objcopy -I "$fmt" -O binary "$in" "$out" ;;
  esac >/dev/null 2>&1
}

# Every tool must agree with the yardstick before any time counts: the peers write only up to
# the highest address given, so they are compared over their own length.
for f in "${files[@]}"; do
  run min_decoder "$f" "$work/ref.bin" || { echo "min_decoder failed on $f" >&2; exit 1; }
  for t in quarnel srec_cat objcopy; do
    run "$t" "$f" "$work/out.bin" || { echo "$t failed on $f" >&2; exit 1; }
    size=$(stat -c %s "$work/out.bin")
    [ "$t" != quarnel ] || [ "$size" -eq 2097152 ] || { echo "$t: image of $size bytes" >&2; exit 1; }
    cmp -s -n "$size" "$work/out.bin" "$work/ref.bin" || { echo "$t: wrong image for $f" >&2; exit 1; }
  done
done

# microseconds TOOL FILE: wall time of one run.
microseconds() {
  local t0=${EPOCHREALTIME/./} t1
  run "$1" "$2" "$work/out.bin"
  t1=${EPOCHREALTIME/./}
  echo $((t1 - t0))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times
for ((r = 0; r < runs; r++)); do
  for f in "${files[@]}"; do
    for t in "${tools[@]}"; do times[$t,$f]+="$(microseconds "$t" "$f") "; done
  done
done
declare -A med
for key in "${!times[@]}"; do med[$key]=$(tr ' ' '\n' <<<"${times[$key]}" | grep . | median); done

echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
echo "Median wall time of $runs interleaved runs, milliseconds"
printf '%-18s %10s' file bytes
for t in "${tools[@]}"; do printf ' %12s' "$t"; done
echo
for f in "${files[@]}"; do
  printf '%-18s %10d' "$f" "$(stat -c %s "$work/$f")"
  for t in "${tools[@]}"; do awk -v us="${med[$t,$f]}" 'BEGIN { printf " %12.2f", us / 1000 }'; done
  echo
done

echo
echo "Ratios against the goals"
verdict() { awk -v v="$1" -v goal="$2" -v cmp="$3" 'BEGIN {
  ok = (cmp == "le") ? v <= goal : v >= goal
  printf "%6.2f  (goal %s %s)  %s\n", v, (cmp == "le") ? "<=" : ">=", goal, ok ? "met" : "MISSED" }'; }
for f in "${files[@]}"; do
  printf '%-18s quarnel / min_decoder  ' "$f"
  verdict "$(awk -v a="${med[quarnel,$f]}" -v b="${med[min_decoder,$f]}" 'BEGIN { print a / b }')" 1.5 le
  printf '%-18s srec_cat / quarnel     ' "$f"
  verdict "$(awk -v a="${med[srec_cat,$f]}" -v b="${med[quarnel,$f]}" 'BEGIN { print a / b }')" 10 ge
done
printf '%-18s objcopy / quarnel      ' ihex-2m.hex
verdict "$(awk -v a="${med[objcopy,ihex-2m.hex]}" -v b="${med[quarnel,ihex-2m.hex]}" 'BEGIN { print a / b }')" 2 ge

echo
echo "Growth with the input: quarnel-load on 1x, 4x and 16x the records, median milliseconds"
for f in s3-512k.s37 ihex-2m.hex; do
  base=${f%.*} ext=${f##*.}
  declare -A grow=()
  for n in 1 4 16; do
    name=$f
    [ "$n" = 1 ] || name=$base-x$n.$ext
    samples=""
    for ((r = 0; r < runs; r++)); do samples+="$(microseconds quarnel "$name") "; done
    grow[$n]=$(tr ' ' '\n' <<<"$samples" | grep . | median)
  done
  awk -v f="$f" -v a="${grow[1]}" -v b="${grow[4]}" -v c="${grow[16]}" 'BEGIN {
    printf "%-18s 1x %8.2f   4x %8.2f (%5.2f times)   16x %8.2f (%5.2f times)\n", f, a / 1000, b / 1000, b / a, c / 1000, c / a }'
done

echo
echo "Peak memory of one load (/usr/bin/time -v, maximum resident set size), KiB"
printf '%-22s %10s %10s %14s %12s\n' file 'file KiB' 'peak KiB' 'file+image KiB' 'rest KiB'
for f in "${files[@]}" s3-512k-x16.s37 ihex-2m-x16.hex; do
  peak=$(/usr/bin/time -v "$load" "$work/$f" --image "$work/out.bin" 2>&1 >/dev/null |
    sed -n 's/.*Maximum resident set size (kbytes): //p')
  fileKiB=$(($(stat -c %s "$work/$f") / 1024))
  printf '%-22s %10d %10d %14d %12d\n' "$f" "$fileKiB" "$peak" $((fileKiB + 2048)) $((peak - fileKiB - 2048))
done
