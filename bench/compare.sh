#!/usr/bin/env bash
# Times whole processes that turn the benchmark files into binary images, side by side:
#   quarnel-load FILE --image OUT      our loader, through the library's exported function
#   min_decoder FILE OUT               the least work that does the job (the yardstick)
#   srec_cat FILE [-intel] -o OUT -binary
#   objcopy -I srec|ihex -O binary FILE OUT
# Runs them interleaved RUNS times (default 15), prints the median wall time and CPU time (user +
# system) of each, the ratios against the goals, how load time grows with 1x, 4x and 16x the
# input, a file of blank lines against records, the instructions per byte of a load (with
# valgrind, when installed) and the peak memory of a load. On a shared machine the CPU times
# are the steadier.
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
# Line feeds alone, as many bytes as the Intel HEX file has.
head -c "$(stat -c %s "$work/ihex-2m.hex")" /dev/zero | tr '\0' '\n' >"$work/blank-lines.txt"
head -n 1 "$work/s1-64k.s19" >"$work/one-line.s19"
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

# childCpu: sets cpuNow to the user plus system time of every finished child so far, in
# microseconds. Forks nothing (a fork would count as a child): `times` goes through a file.
childCpu() {
  local user system total=0 t frac
  times >"$work/times"
  { read -r _ _; read -r user system; } <"$work/times"
  for t in "$user" "$system"; do  # as "1m2.345s"
    [[ $t =~ ^([0-9]+)m([0-9]+)\.([0-9]+)s$ ]] || continue
    frac=${BASH_REMATCH[3]}000000
    total=$((total + (10#${BASH_REMATCH[1]} * 60 + 10#${BASH_REMATCH[2]}) * 1000000 + 10#${frac:0:6}))
  done
  cpuNow=$total
}

# measure TOOL FILE: one run; sets wallUs (wall time) and cpuUs (user + system time).
measure() {
  local c0 t0 t1
  childCpu
  c0=$cpuNow
  t0=${EPOCHREALTIME/./}
  run "$1" "$2" "$work/out.bin"
  t1=${EPOCHREALTIME/./}
  childCpu
  wallUs=$((t1 - t0)) cpuUs=$((cpuNow - c0))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A wall cpu
for ((r = 0; r < runs; r++)); do
  for f in "${files[@]}"; do
    for t in "${tools[@]}"; do
      measure "$t" "$f"
      wall[$t,$f]+="$wallUs " cpu[$t,$f]+="$cpuUs "
    done
  done
done
declare -A medWall medCpu
for key in "${!wall[@]}"; do
  medWall[$key]=$(tr ' ' '\n' <<<"${wall[$key]}" | grep . | median)
  medCpu[$key]=$(tr ' ' '\n' <<<"${cpu[$key]}" | grep . | median)
done

echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1)," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"

# table TITLE ARRAY: the medians of every tool on every file, in milliseconds.
table() {
  local -n medians=$2
  echo "$1 (median of $runs interleaved runs, milliseconds)"
  printf '%-18s %10s' file bytes
  for t in "${tools[@]}"; do printf ' %12s' "$t"; done
  echo
  for f in "${files[@]}"; do
    printf '%-18s %10d' "$f" "$(stat -c %s "$work/$f")"
    for t in "${tools[@]}"; do awk -v us="${medians[$t,$f]}" 'BEGIN { printf " %12.2f", us / 1000 }'; done
    echo
  done
}

verdict() { awk -v v="$1" -v goal="$2" -v cmp="$3" 'BEGIN {
  ok = (cmp == "le") ? v <= goal : v >= goal
  printf "%6.2f  (goal %s %s)  %s\n", v, (cmp == "le") ? "<=" : ">=", goal, ok ? "met" : "MISSED" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0) ? a / b : 0 }'; }

# Goals against the peers, per file: srec_cat / quarnel and objcopy / quarnel at least this.
declare -A srecGoal=([s1-64k.s19]=10 [s3-512k.s37]=7 [ihex-2m.hex]=12 [s1-64k-crlf.s19]=10)
declare -A objcopyGoal=([s3-512k.s37]=2.5 [ihex-2m.hex]=3.5)

# ratios TITLE ARRAY: each goal, judged on the medians of ARRAY.
ratios() {
  local -n medians=$2
  echo "Ratios against the goals, $1"
  for f in "${files[@]}"; do
    printf '  %-18s quarnel / min_decoder  ' "$f"
    verdict "$(ratio "${medians[quarnel,$f]}" "${medians[min_decoder,$f]}")" 1.5 le
    printf '  %-18s srec_cat / quarnel     ' "$f"
    verdict "$(ratio "${medians[srec_cat,$f]}" "${medians[quarnel,$f]}")" "${srecGoal[$f]}" ge
    if [ -n "${objcopyGoal[$f]:-}" ]; then
      printf '  %-18s objcopy / quarnel      ' "$f"
      verdict "$(ratio "${medians[objcopy,$f]}" "${medians[quarnel,$f]}")" "${objcopyGoal[$f]}" ge
    fi
  done
}

table "Wall time" medWall
echo
table "CPU time, user + system" medCpu
echo
ratios "wall time" medWall
ratios "CPU time" medCpu

echo
echo "Growth with the input: quarnel-load on 1x, 4x and 16x the records, median milliseconds;"
echo "the cost of each extra MB over the 1x load stays flat when the load is linear"
for f in s3-512k.s37 ihex-2m.hex; do
  base=${f%.*} ext=${f##*.}
  declare -A grow=()
  for n in 1 4 16; do
    name=$f
    [ "$n" = 1 ] || name=$base-x$n.$ext
    samples=""
    for ((r = 0; r < runs; r++)); do
      measure quarnel "$name"
      samples+="$wallUs "
    done
    grow[$n]=$(tr ' ' '\n' <<<"$samples" | grep . | median)
  done
  awk -v f="$f" -v a="${grow[1]}" -v b="${grow[4]}" -v c="${grow[16]}" -v mb="$(stat -c %s "$work/$f")" 'BEGIN {
    mb /= 1e6
    printf "%-18s 1x %7.2f   4x %7.2f   16x %7.2f   extra ms per extra MB: 4x %5.2f, 16x %5.2f\n",
      f, a / 1000, b / 1000, c / 1000, (b - a) / 1000 / (3 * mb), (c - a) / 1000 / (15 * mb) }'
done

echo
echo "Blank lines against records: quarnel-load on files of the same size, interleaved, median"
declare -A blank=()
for ((r = 0; r < runs; r++)); do
  for f in ihex-2m.hex blank-lines.txt; do
    measure quarnel "$f"
    blank[$f]+="$cpuUs "
  done
done
for f in ihex-2m.hex blank-lines.txt; do blank[$f]=$(tr ' ' '\n' <<<"${blank[$f]}" | grep . | median); done
awk -v r="${blank[ihex-2m.hex]}" -v b="${blank[blank-lines.txt]}" -v bytes="$(stat -c %s "$work/ihex-2m.hex")" 'BEGIN {
  mb = bytes / 1e6
  printf "  CPU ms per MB: records %.2f, blank lines %.2f  (goal blank <= records)  %s\n",
    r / 1000 / mb, b / 1000 / mb, (b <= r) ? "met" : "MISSED" }'

if command -v valgrind >/dev/null; then
  echo
  echo "Instructions per byte of input in the load (valgrind --tool=callgrind, user space: the"
  echo "whole process less one that loads a one-line file and writes its image)"
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind" "$load" "$1" --image "$work/out.bin" \
      >/dev/null 2>&1
    callgrind_annotate "$work/callgrind" | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,
  }
  base=$(instructions "$work/one-line.s19")
  for f in s3-512k.s37 ihex-2m.hex blank-lines.txt; do
    printf '  %-18s ' "$f"
    verdict "$(awk -v i="$(instructions "$work/$f")" -v b="$base" -v n="$(stat -c %s "$work/$f")" \
      'BEGIN { print (i - b) / n }')" 12 le
  done
fi

echo
echo "Peak memory of one load (/usr/bin/time -v, maximum resident set size), KiB; goal: at most"
echo "the file + the 2 MiB image + 2 MiB"
printf '%-22s %10s %10s %14s %12s\n' file 'file KiB' 'peak KiB' 'file+image KiB' 'rest KiB'
for f in "${files[@]}" s3-512k-x16.s37 ihex-2m-x16.hex; do
  peak=$(/usr/bin/time -v "$load" "$work/$f" --image "$work/out.bin" 2>&1 >/dev/null |
    sed -n 's/.*Maximum resident set size (kbytes): //p')
  fileKiB=$(($(stat -c %s "$work/$f") / 1024))
  rest=$((peak - fileKiB - 2048))
  printf '%-22s %10d %10d %14d %12d  %s\n' "$f" "$fileKiB" "$peak" $((fileKiB + 2048)) "$rest" \
    "$([ "$rest" -le 2048 ] && echo met || echo MISSED)"
done
