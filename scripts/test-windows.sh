#!/usr/bin/env bash
# Builds the Windows programs and their download (scripts/package-windows.sh), reads their
# version information and manifests (scripts/windows_resources_test.sh), and tests them under
# wine64, in a wine prefix made for this run in a temporary directory and removed after
# it, with one wineserver for the whole run; every step has a time bound:
#   - the test suites built for Windows (ctest);
#   - Varnick.exe driven through its dialogs with the keyboard (scripts/windows_window_test.sh);
#   - the programs from the command line (scripts/windows_cli_test.sh);
#   - --run and --watch --run with a stand-in emulator (scripts/windows_loop_test.sh);
#   - the Linux and the Windows build on samples/, the fuzz corpus and generated files
#     (scripts/compare-windows.sh), with the Linux programs of the generators' build;
#   - the zip, unpacked into the prefix's C: drive, both programs run from there;
#   - the installer, installed and uninstalled in a fresh prefix of its own
#     (scripts/windows_installer_test.sh);
#   - the download built unsigned, then signed with a throw-away certificate and verified
#     (scripts/windows_signing_test.sh).
# Windows that tests open show on one Xvfb started for the run (scripts/wine_display.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
host=${QUARNEL_HOST_BUILD:-build-host}
out=${QUARNEL_WINDOWS_BUILD:-build-windows}
start=$(date +%s)

zip=$(timeout 1800 bash scripts/package-windows.sh)
# The Linux programs the Windows ones are compared with, built beside the generators.
cmake --build "$host" --target quarnel-load varnick-split >/dev/null
built=$(date +%s)
timeout 60 bash scripts/windows_resources_test.sh "$out" "$out/package/$(basename "${zip%.zip}")" "${zip%.zip}-setup.exe"

export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-wine.XXXXXX")
source scripts/wine_display.sh
stop_wine() {
  timeout 60 wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  stop_xvfb
}
trap stop_wine EXIT
start_xvfb
wineserver -p  # one server for the run, up until -k: every later start reuses it
timeout 300 wine cmd /c exit >/dev/null 2>&1  # makes the prefix

ctest --test-dir "$out" --output-on-failure --timeout 300
timeout 180 bash scripts/windows_window_test.sh "$out" "$host"
timeout 600 bash scripts/windows_cli_test.sh "$out"
timeout 600 bash scripts/windows_loop_test.sh "$out"
timeout 1200 bash scripts/compare-windows.sh "$host" "$out"
timeout 300 bash scripts/windows_zip_test.sh "$zip"
timeout 600 bash scripts/windows_installer_test.sh "${zip%.zip}-setup.exe"
timeout 300 bash scripts/windows_signing_test.sh "$zip"  # last: it leaves the download built signed

echo "test-windows: build $((built - start)) s, tests under wine $(($(date +%s) - built)) s"
