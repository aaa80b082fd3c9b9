#!/usr/bin/env bash
# Builds the Windows programs (scripts/build-windows.sh) and tests them under wine64, in a wine
# prefix made for this run in a temporary directory and removed after it, with one wineserver
# for the whole run. Every step has a time bound.
#   scripts/test-windows.sh
# With QUARNEL_LINUX_BUILD naming a Linux build (build/ in CI), also compares the two builds'
# answers, images and ROM files (scripts/compare-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${QUARNEL_WINDOWS_BUILD:-build-windows}
start=$(date +%s)

timeout 1800 bash scripts/build-windows.sh
built=$(date +%s)

export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-wine.XXXXXX")
stop_wine() {
  timeout 60 wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT
timeout 300 wine cmd /c exit >/dev/null 2>&1
wineserver -p  # stays up until -k, so every later start reuses it

# The test suites built for Windows; ctest bounds each (cmake/windows.cmake).
ctest --test-dir "$out" --output-on-failure --timeout 300

# The programs from the command line.
timeout 600 bash scripts/windows_cli_test.sh "$out"

# Linux against Windows, when a Linux build is named.
if [ -n "${QUARNEL_LINUX_BUILD:-}" ]; then
  timeout 1200 bash scripts/compare-windows.sh "$QUARNEL_LINUX_BUILD" "$out"
fi

echo "test-windows: build $((built - start)) s, tests under wine $(($(date +%s) - built)) s"
