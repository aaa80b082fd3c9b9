#!/usr/bin/env bash
# Builds the Debian packages of Varnick, varnick-split and quarnel-load, libquarnel1 and
# libquarnel-dev (installed under /usr) in build-package/, with Debian's build flags (hardened),
# checks them (lintian, hardening-check, Multi-Arch, two CPack runs the same byte for byte, each
# installed and purged alone in a temporary root) and writes them to build-package/packages/.
#   scripts/package.sh
# Install them with: sudo apt install ./build-package/packages/varnick_VERSION_ARCH.deb ...
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package

build=build-package
# Debian's flags for a package build, every hardening feature on; CMake reads no CPPFLAGS, so
# they go with the compiler flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_GUI=ON -DQUARNEL_WERROR=ON \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build"

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
bash packaging/package_test.sh "$build" . "$libdir" "$version" --release
rm -rf "$build/packages"
cpack --config "$build/CPackConfig.cmake" -B "$build/packages" >"$build/cpack.log"
rm -rf "$build/packages/_CPack_Packages"
echo "packages:"
ls "$build/packages"/*.deb
