#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install build --prefix DIR` does for
# a user, and builds examples/load_example against that tree the way another project would:
# with pkg-config and with find_package(quarnel CONFIG), from outside the source tree.
#   installed_tree_test.sh BUILD_DIR SOURCE_DIR LIBDIR VERSION [EXTRA_CFLAGS]
# EXTRA_CFLAGS reach the example's compiler (the sanitizer build passes its own flags).
set -euo pipefail
build=$1 source=$2 libdir=$3 version=$4 extra_cflags=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "install"; }

# The library: its SONAME carries the major version, the development link points at it, and it
# exports exactly the two functions, here as installed.
lib=$prefix/$libdir/libquarnel.so
soname=$(readelf -d "$lib.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libquarnel.so.${version%%.*}" ] || fail "SONAME is '$soname'"
[ "$(readlink "$lib")" = "$soname" ] || fail "libquarnel.so points at '$(readlink "$lib")', not $soname"
cmake -DLISTER=nm -DTOOL=nm -DLIBRARY="$lib" -DDEF_FILE="$source/loader/quarnel.def" -P "$source/cmake/check_exports.cmake"

# The programs find the library in the prefix without LD_LIBRARY_PATH, and say their version
# on their first line (copyright and licence lines may follow).
for program in quarnel-load varnick-split; do
  out=$(env -u LD_LIBRARY_PATH "$prefix/bin/$program" --version) || fail "$program --version"
  [ "${out%%$'\n'*}" = "$program $version" ] || fail "$program --version printed '$out'"
done
for page in quarnel-load varnick-split; do
  [ -s "$prefix/share/man/man1/$page.1.gz" ] || fail "no manual page $page(1)"
done

# What the example prints for the demo file: the loader's answer and the first 16 bytes at 0x8000.
expected="$source/samples/demo.s19: OK
008000: 03 0A 11 18 1F 26 2D 34 3B 42 49 50 57 5E 65 6C"
check_example() {  # PROGRAM LABEL
  local out
  out=$("$1" "$source/samples/demo.s19" 0x8000) || fail "$2: the example failed"
  [ "$out" = "$expected" ] || fail "$2: the example printed
$out"
  echo "$2: the example loads and prints"
}

# pkg-config, as a makefile would use it.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion quarnel)" = "$version" ] || fail "pkg-config --modversion quarnel"
cc -std=c11 -Wall -Wextra -Wpedantic -Werror $extra_cflags "$source/examples/load_example.c" \
  $(pkg-config --cflags --libs quarnel) -o "$work/load_example"
LD_LIBRARY_PATH=$prefix/$libdir check_example "$work/load_example" pkg-config

# CMake, configured from a build directory outside the source tree.
cmake -S "$source/examples" -B "$work/example-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror $extra_cflags" >"$work/cmake.log" ||
  { cat "$work/cmake.log" >&2; fail "configuring the example"; }
cmake --build "$work/example-build" >"$work/build.log" || { cat "$work/build.log" >&2; fail "building the example"; }
check_example "$work/example-build/load_example" "find_package(quarnel)"
