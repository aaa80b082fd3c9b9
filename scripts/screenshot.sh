#!/usr/bin/env bash
# Starts Varnick on a virtual X display (Xvfb) and saves PNG pictures of its window, so the
# window can be seen on a machine without a desktop.
#   scripts/screenshot.sh [FILE.png]    default: build/varnick.png
# FILE.png shows a first start. FILE-results.png shows the result panel after three splits
# (a good one, a warned one and a partly failed one), FILE-results@2x.png the same at twice the
# scale. FILE-long.png and FILE-long@2x.png show a long result: the sound code given to Split
# (several ROM files get nothing), a missing file and a broken one. FILE-loop.png and
# FILE-loop@2x.png show the emulator loop after three good splits: an emulator that ended by
# itself with an error, and a reference set in which one ROM file differs. The virtual screen is
# 1600 x 1000, so a picture shows whether the window fits such a screen. It runs with empty
# settings directories, so your own Tolmar.ini is never read.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# The pictures show the target directory as a user's would read (/home/user/mame/roms), not a
# temporary one: where it may (as root, with the source tree outside /home), the script runs
# in a mount namespace of its own, with an empty /home that only it sees.
if [ -z "${SCREENSHOT_HOME:-}" ] && [ "$(id -u)" -eq 0 ] && [[ $PWD != /home/* ]] &&
   [[ $(realpath -m "${1:-build/varnick.png}") != /home/* ]] && unshare --mount true 2>/dev/null; then
  SCREENSHOT_HOME=/home/user exec unshare --mount --propagation private bash "$0" "$@"
fi

out=$(realpath -m "${1:-build/varnick.png}")
stem=${out%.png}
mkdir -p "$(dirname "$out")"
log=build/screenshot-build.log
mkdir -p build
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build -j2 --target Varnick screenshot-driver; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "screenshot: the build failed (above; also in $log)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work
if [ -n "${SCREENSHOT_HOME:-}" ]; then
  mount -t tmpfs tmpfs /home
  home=$SCREENSHOT_HOME
  export HOME=$home  # a first start shows it
fi

# The splits' files: the main code fills every window of Split; given to Split MPageHi it has
# data outside that button's window (a warning); Split Sound finds a directory where one of
# its ROM files should go (a failure).
mkdir -p "$home/mame/roms/136021.208" "$home/board" "$work/config-results"
srec_cat -generate 0x6000 0x10000 -repeat-string "main code " -o "$home/board/main.s19" -address-length=2
srec_cat -generate 0x4000 0x8000 -repeat-string "sound code " -o "$home/board/sound.s19" -address-length=2
# A record whose checksum is wrong: the load stops there.
sed '3s/..$/00/' "$home/board/main.s19" >"$home/board/broken.s19"
printf '[Settings]\nLastTargetDir=%s\n' "$home/mame/roms" >"$work/config-results/Tolmar.ini"

# The loop: its own ROM folder, an emulator that cannot find a ROM file, and a reference set of
# the main code's ROM files under today's names, one byte of 136021.104.1kl changed.
mkdir -p "$home/mame/loop-roms" "$home/mame/reference" "$work/config-loop"
for window in 8000:102.1hj A000:203.1jk C000:104.1kl E000:206.1m; do
  srec_cat "$home/board/main.s19" -crop "0x${window%%:*}" "$((0x${window%%:*} + 0x2000))" \
    -offset "-0x${window%%:*}" -o "$home/mame/reference/136021.${window#*:}" -binary
done
printf '\x5a' | dd of="$home/mame/reference/136021.104.1kl" bs=1 seek=300 conv=notrunc status=none
cat >"$work/config-loop/Tolmar.ini" <<INI
[Settings]
LastTargetDir=$home/mame/loop-roms
EmulatorCommand=echo 'board: required ROM 136021.105.1l not found in any rompath' >&2; exit 3
EmulatorRestart=1
ReferenceSet=$home/mame/reference
INI

# Runs COMMAND... in a virtual display, waits until its window is mapped and saves its
# picture as PNG.
shoot_once() {
  local png=$1
  shift
  PNG=$png xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    set -euo pipefail
    "$@" & pid=$!
    trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true" EXIT
    title="Nebulon ROM file splitter"
    for _ in $(seq 100); do
      xwininfo -name "$title" >/dev/null 2>&1 && break
      kill -0 $pid 2>/dev/null || { echo "screenshot: the window ended before it showed" >&2; exit 1; }
      sleep 0.1
    done
    sleep 1  # let it paint
    id=$(xwininfo -name "$title" | sed -n "s/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p")
    [ -n "$id" ] || { echo "screenshot: no window named \"$title\" appeared" >&2; exit 1; }
    import -window "$id" "$PNG"
  ' shoot "$@"
}

# xvfb-run -a can hand out a display number that another program takes at the same moment;
# such a start is tried again.
shoot() {
  for attempt in 1 2 3; do
    if shoot_once "$@"; then
      echo "screenshot: $1"
      return 0
    fi
    echo "screenshot: attempt $attempt failed" >&2
    sleep 1
  done
  return 1
}

export QT_QPA_PLATFORM=xcb
mkdir -p "$work/config-first"
XDG_CONFIG_HOME=$work/config-first shoot "$out" build/window/Varnick
for scale in 1 2; do
  png=$stem-results.png
  [ "$scale" = 1 ] || png=$stem-results@${scale}x.png
  XDG_CONFIG_HOME=$work/config-results QT_SCALE_FACTOR=$scale \
    shoot "$png" build/window/screenshot-driver "$home/board/main.s19" "$home/board/main.s19" "$home/board/sound.s19"
  png=$stem-long.png
  [ "$scale" = 1 ] || png=$stem-long@${scale}x.png
  XDG_CONFIG_HOME=$work/config-results QT_SCALE_FACTOR=$scale \
    shoot "$png" build/window/screenshot-driver "$home/board/sound.s19" \
    "$home/projects/board-firmware/build/release/page-hi.s19" "$home/board/broken.s19"
  png=$stem-loop.png
  [ "$scale" = 1 ] || png=$stem-loop@${scale}x.png
  XDG_CONFIG_HOME=$work/config-loop QT_SCALE_FACTOR=$scale \
    shoot "$png" build/window/screenshot-driver "$home/board/main.s19" "$home/board/main.s19" "$home/board/sound.s19"
done
