#!/usr/bin/env bash
# Builds the library the Windows build's ROM checks need that Debian has no Windows build of:
# libzip, cross-built with the mingw-w64 toolchain from Debian's own source package (apt-get
# source checks it against the archive's signed index), as a static library that reads and
# writes zip archives with zlib alone (no bzip2, lzma, zstd or encryption library, no tools,
# tests or documents). It is installed into PREFIX once: the stamp PREFIX/libzip.stamp says so,
# and later runs reuse it. scripts/build-windows.sh runs it before configuring the cross build.
#   scripts/windows_deps.sh PREFIX
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(realpath -m "$1")
stamp="$prefix/libzip.stamp"
[ -f "$stamp" ] && exit 0

version=$(apt-cache showsrc libzip 2>/dev/null | awk '/^Version:/ { print $2; exit }')
if [ -z "$version" ]; then
  echo "windows_deps: apt knows no source package of libzip: run scripts/setup.sh windows" >&2
  exit 1
fi
echo "windows_deps: building libzip $version from Debian's source package for Windows, once, into $prefix" >&2
work="$prefix/source"
rm -rf "$work" "$prefix/include" "$prefix/lib"
mkdir -p "$work"
(cd "$work" && apt-get source -qq --only-source "libzip=$version" >/dev/null)
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libzip-*' | head -1)
if [ -z "$source_dir" ]; then
  echo "windows_deps: apt-get source libzip unpacked nothing into $work" >&2
  exit 1
fi

cmake -S "$source_dir" -B "$work/build" -G Ninja --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -Wno-dev \
  >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
nice -n 10 cmake --build "$work/build" -j2 >>"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
# Only what the cross build needs stays: the headers, the library and its CMake and pkg-config
# files.
rm -rf "$work"
echo "libzip $version from Debian's source package, built $(date -u +%FT%TZ)" >"$stamp"
