#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh             the normal build, in build/
#   scripts/test.sh --sanitize  the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
#                               in build-sanitize/
#   scripts/test.sh --release   the same tests built optimised (Release, -O3), in build-release/:
#                               full optimisation brings out warnings, and faults, of its own
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--release" ]; then
  build=build-release
  flags=(-DCMAKE_BUILD_TYPE=Release)
elif [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags=(-DCMAKE_BUILD_TYPE=Debug -DQUARNEL_SANITIZE=ON -DQUARNEL_BUILD_BENCH=OFF)
  # A load too large for memory must fail cleanly, so allocations may return null as they do
  # without the sanitizer.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

cmake -S . -B "$build" -G Ninja -DQUARNEL_WERROR=ON -DBUILD_TESTING=ON "${flags[@]}"
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j2
