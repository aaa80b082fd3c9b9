#!/usr/bin/env bash
# Builds the Windows programs and library with the mingw-w64 cross compiler, in one command:
#   scripts/build-windows.sh            # build-windows/: quarnel.dll, quarnel-load.exe, ...
# First the table generators are built for this machine (build-host/), since they run during
# the build, and libzip is cross-built from Debian's source package, once, into
# build-windows/deps (scripts/windows_deps.sh); then the cross build imports the generators and
# links libzip. Extra arguments go to the cross build (for example --target loader_test).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows

host=${QUARNEL_HOST_BUILD:-build-host}
out=${QUARNEL_WINDOWS_BUILD:-build-windows}
if [ ! -f "$host/host_tools.cmake" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BUILD_GUI=OFF -DQUARNEL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$host" --target lexgen yaccgen tablepack

bash scripts/windows_deps.sh "$out/deps"

# -O2 as in the Linux build: at -O3 GCC 12 warns falsely about libstdc++'s string copies. A
# build directory configured before the Windows build had the ROM checks is configured again.
if [ ! -f "$out/CMakeCache.txt" ] || grep -qx 'QUARNEL_ROM_CHECKS:BOOL=OFF' "$out/CMakeCache.txt"; then
  cmake -S . -B "$out" -G Ninja --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DQUARNEL_WERROR=ON -DQUARNEL_ROM_CHECKS=ON -DQUARNEL_WINDOWS_DEPS="$(realpath -m "$out/deps")" \
    -DQUARNEL_HOST_TOOLS="$(realpath "$host")/host_tools.cmake"
fi
cmake --build "$out" "$@"
