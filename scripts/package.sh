#!/usr/bin/env bash
# Builds the Debian package of Varnick, varnick-split, quarnel-load and libquarnel (installed
# under /usr) from the build in build/, and has lintian check it.
#   scripts/package.sh      writes build/package/varnick_VERSION_ARCH.deb
# Install it with: sudo apt install ./build/package/varnick_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Configured as scripts/test.sh configures build/, so the two share one build; the package
# always holds the window.
cmake -S . -B build -G Ninja -DQUARNEL_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_BUILD_GUI=ON
cmake --build build
rm -f build/package/*.deb
cpack --config build/CPackConfig.cmake -B build/package
deb=$(echo build/package/*.deb)
lintian --fail-on error "$deb"
echo "package: $deb"
