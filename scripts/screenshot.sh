#!/usr/bin/env bash
# Starts Varnick on a virtual X display (Xvfb) and saves a PNG picture of its window, so the
# window can be seen on a machine without a desktop.
#   scripts/screenshot.sh [FILE.png]    default: build/varnick.png
# It runs with an empty settings directory, so the picture shows a first start and your own
# Tolmar.ini is never read.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

out=$(realpath -m "${1:-build/varnick.png}")
log=build/screenshot-build.log
mkdir -p build
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build -j2 --target Varnick; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "screenshot: the build failed (above; also in $log)" >&2
  exit 1
fi

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb OUT=$out

# Inside the virtual display: start the window, wait until it is mapped, take its picture.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  build/splitter/Varnick & pid=$!
  trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true" EXIT
  title="Nebulon ROM file splitter"
  for _ in $(seq 100); do
    xwininfo -name "$title" >/dev/null 2>&1 && break
    kill -0 $pid 2>/dev/null || { echo "screenshot: Varnick ended before its window showed" >&2; exit 1; }
    sleep 0.1
  done
  sleep 1  # let it paint
  id=$(xwininfo -name "$title" | sed -n "s/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p")
  [ -n "$id" ] || { echo "screenshot: no window named \"$title\" appeared" >&2; exit 1; }
  import -window "$id" "$OUT"
'
echo "screenshot: $out"
