#!/usr/bin/env bash
# Sets up, builds and runs the program. Until the window exists: loads the sample file and
# prints the loader message.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
build/loader/quarnel-load "${1:-samples/demo.s19}"
