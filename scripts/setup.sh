#!/usr/bin/env bash
# Installs the Debian packages a task needs; skips apt entirely when all of them are there.
#   scripts/setup.sh run       building and running the programs (scripts/run.sh)
#   scripts/setup.sh test      that, and the tests' tools (scripts/test.sh)
#   scripts/setup.sh package   that, and the packaging tools (scripts/package.sh)
#   scripts/setup.sh windows   that, and the Windows cross build with wine (scripts/build-windows.sh)
#   scripts/setup.sh [all]     everything: also fuzzing, the benchmarks' peers, screenshots
set -euo pipefail
mode=${1:-all}

run=(
  cmake ninja-build g++ bison scdoc
  qt6-base-dev libqt6svg6 fonts-dejavu-core
  pkg-config zlib1g-dev libgcrypt20-dev libzip-dev
  librsvg2-bin
)
test=(
  pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  srecord desktop-file-utils appstream groff-base zsh fish libarchive-zip-perl
  dpkg-dev file lintian devscripts
)
package=(dpkg-dev file lintian devscripts pkg-config)
# The Windows build (scripts/build-windows.sh) with its icon (librsvg2-bin, icoutils), its
# installer (nsis), its signing (osslsigncode; openssl makes the test's certificates) and its
# tests under wine; the window and the installer are driven and pictured in an X server (xvfb,
# xauth, x11-utils, xdotool, imagemagick; srecord makes the sources). Its ROM checks use
# Debian's Windows builds of zlib and libgcrypt, and libzip cross-built from Debian's source
# package (scripts/windows_deps.sh; dpkg-dev unpacks it).
windows=(
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine googletest zip unzip python3
  libz-mingw-w64-dev libgcrypt-mingw-w64-dev dpkg-dev
  librsvg2-bin icoutils nsis osslsigncode openssl
  xvfb xauth x11-utils xdotool imagemagick srecord
)
tools=(
  xvfb xauth imagemagick x11-utils librsvg2-bin
  binutils time
  clang libclang-rt-14-dev
)
case $mode in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  windows) packages=("${run[@]}" "${windows[@]}") ;;
  all) packages=("${run[@]}" "${test[@]}" "${windows[@]}" "${tools[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test|package|windows|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows build fetches libzip's source package with apt-get source, which needs a deb-src
# entry: when apt knows no source of libzip, one is added for the Debian archive and suite apt
# already takes packages from, so apt checks the source against that archive's signed index.
case $mode in
  windows|all)
    if ! apt-cache showsrc libzip 2>/dev/null | grep -q '^Package: libzip$'; then
      archive=$(apt-get indextargets --format '$(SITE) $(RELEASE)' 'Identifier: Packages' 'Origin: Debian' \
                  'Label: Debian' | awk '$2 !~ /-/' | sort -u | head -1)
      if [ -z "$archive" ]; then
        echo "setup: apt takes no packages from Debian's archive: add a deb-src entry for libzip by hand" >&2
        exit 1
      fi
      read -r site release <<<"$archive"
      echo "setup: adding the source packages of $site $release (deb-src) for libzip"
      {
        echo "Types: deb-src"
        echo "URIs: $site"
        echo "Suites: $release"
        echo "Components: main"
        if [ -f /usr/share/keyrings/debian-archive-keyring.gpg ]; then
          echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
        fi
      } | $sudo tee /etc/apt/sources.list.d/quarnel-deb-src.sources >/dev/null
      $sudo apt-get update -qq
    fi
    ;;
esac
