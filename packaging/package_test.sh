#!/usr/bin/env bash
# Builds the Debian package from this build tree with CPack, has lintian check it, unpacks it
# into a temporary root with dpkg-deb -x (nothing is installed on the machine) and runs the
# programs and the example from there.
#   package_test.sh BUILD_DIR SOURCE_DIR LIBDIR VERSION
# Exits 77 (skipped) when a packaging tool is missing; scripts/setup.sh installs them all.
set -euo pipefail
build=$1 source=$2 libdir=$3 version=$4
for tool in cpack dpkg-deb dpkg-shlibdeps lintian pkg-config; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$work/out/varnick_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { cat "$work/cpack.log" >&2; fail "no $deb"; }
# Warnings are shown; an error fails the test.
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "${status:-0}" -eq 0 ] || fail "lintian reports errors (above)"

root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
for file in bin/varnick-split bin/quarnel-load include/quarnel.h "$libdir/pkgconfig/quarnel.pc" \
            "$libdir/cmake/quarnel/quarnelConfig.cmake" share/man/man1/varnick-split.1.gz \
            share/applications/varnick.desktop share/doc/varnick/copyright; do
  [ -e "$usr/$file" ] || fail "the package lacks /usr/$file"
done
# Under /usr the dynamic linker finds the library by itself: no program carries a search path.
for program in "$usr"/bin/*; do
  if readelf -d "$program" | grep -q '(RPATH)\|(RUNPATH)'; then fail "$program has a library search path"; fi
done
cmake -DLIBRARY="$usr/$libdir/libquarnel.so" -P "$source/loader/check_exports.cmake"

# The unpacked programs and library, not any installed on this machine.
export LD_LIBRARY_PATH=$usr/$libdir
out=$("$usr/bin/varnick-split" --version) || fail "varnick-split --version"
case $out in *"$version"*) ;; *) fail "varnick-split --version printed '$out'" ;; esac

roms=$work/roms
mkdir "$roms"
"$usr/bin/varnick-split" --main "$source/samples/demo.s19" --target "$roms" >"$work/split.log" ||
  { cat "$work/split.log" >&2; fail "varnick-split on the demo file"; }
for rom in 136021.214 136021.102 136021.203 136021.104 136021.206; do
  [ -f "$roms/$rom" ] || fail "the split wrote no $rom"
done
# 136021.102 is the image window from 0x8000, where the demo file's data starts.
first=$(od -An -tx1 -N4 "$roms/136021.102" | tr -d ' ')
[ "$first" = "030a1118" ] || fail "136021.102 starts with $first"
echo "varnick-split from the package: $out, and a split of the demo file"

# The example, built against the unpacked tree with its pkg-config file.
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$usr/$libdir/pkgconfig
# The package's directories are system ones, which pkg-config would otherwise leave out.
export PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$source/examples/load_example.c" \
  $(pkg-config --cflags --libs quarnel) -o "$work/load_example"
out=$("$work/load_example" "$source/samples/demo.s19" 0x8000) || fail "the example failed: $out"
[ "$out" = "$source/samples/demo.s19: OK
008000: 03 0A 11 18 1F 26 2D 34 3B 42 49 50 57 5E 65 6C" ] || fail "the example printed
$out"
echo "the example builds against the package and loads"
