#!/usr/bin/env bash
# Builds the loader's libFuzzer target with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-fuzz/) and runs it for a bounded time.
#   scripts/fuzz.sh [SECONDS]   default 90
# Fails on any crash, sanitizer report, leak or hang; the input that caused it is left in
# build-fuzz/artifacts/. New inputs the fuzzer finds go to build-fuzz/corpus/, never into the
# seed corpus loader/fuzz_corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-90}
case $seconds in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
bash scripts/setup.sh

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARNEL_FUZZ=ON -DQUARNEL_BUILD_GUI=OFF -DQUARNEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target load_fuzzer

mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/loader/load_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" loader/fuzz_corpus
