#!/usr/bin/env bash
# Sets up (only what building and running need: scripts/setup.sh run), builds and starts
# Varnick, the window. Arguments go to Varnick (Qt's own options).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run

log=build/run-build.log
mkdir -p build
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build -j2 --target Varnick varnick-split; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run: the build failed (above; also in $log)" >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display here (DISPLAY and WAYLAND_DISPLAY are empty), so the window cannot open; use the command-line splitter instead: build/cli/varnick-split --help" >&2
  exit 1
fi
exec build/window/Varnick "$@"
