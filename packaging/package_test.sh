#!/usr/bin/env bash
# Builds the Debian packages from this build tree with CPack, twice (the two must be the same
# byte for byte), has lintian check them, and installs and purges each with what it depends on
# of ours, alone, in a fresh dpkg root (nothing is installed on the machine): the library
# package builds the example, varnick-split splits without Qt, the window starts, and a purge
# leaves nothing behind.
#   package_test.sh BUILD_DIR SOURCE_DIR LIBDIR VERSION [--release]
# --release (scripts/package.sh) also requires what only a release build has: every program
# and the library hardened (hardening-check), the library in the multiarch directory.
# Exits 77 (skipped) when a packaging tool is missing; scripts/setup.sh test installs them all.
set -euo pipefail
build=$1 source=$2 libdir=$3 version=$4 release=${5:-}
tools=(cpack dpkg dpkg-deb dpkg-shlibdeps lintian pkg-config)
[ -z "$release" ] || tools+=(hardening-check)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (scripts/setup.sh test installs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
arch=$(dpkg --print-architecture)

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb() { echo "$work/out/${1}_${version}_$arch.deb"; }
packages=(libquarnel1 libquarnel-dev varnick-split)
[ -f "$(deb varnick)" ] && packages+=(varnick)
for package in "${packages[@]}"; do
  [ -f "$(deb "$package")" ] || { cat "$work/cpack.log" >&2; fail "no $(deb "$package")"; }
done

# Reproducible: a second CPack run from the same tree gives the same files byte for byte (its
# timestamps come from the changelog, not the clock). The build itself is not repeated.
sleep 1  # a clock that leaked into a package now differs
cpack --config "$build/CPackConfig.cmake" -B "$work/again" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "the second cpack"; }
for package in "${packages[@]}"; do
  cmp "$(deb "$package")" "$work/again/$(basename "$(deb "$package")")" ||
    fail "$package: two builds from the same tree differ"
done
rm -rf "$work/again"
echo "two builds of the packages are the same byte for byte"

# Multi-Arch: the library and its development files for any number of architectures side by
# side (only from the multiarch library directory), the programs for any architecture; the
# window has none (which dpkg-deb shows as "no").
library_multiarch=no
case $libdir in lib/*-linux-*) library_multiarch=same ;; esac
for expected in libquarnel1=$library_multiarch libquarnel-dev=$library_multiarch varnick-split=foreign varnick=no; do
  package=${expected%%=*}
  [ -f "$(deb "$package")" ] || continue
  multiarch=$(dpkg-deb -f "$(deb "$package")" Multi-Arch)
  [ "$multiarch" = "${expected#*=}" ] || fail "$package: Multi-Arch is '$multiarch', not '${expected#*=}'"
done

# lintian: no error and no warning; what it only hints at is shown. A build for a prefix other
# than /usr (the tests' own) has no multiarch library directory, which lintian would name.
debs=()
for package in "${packages[@]}"; do debs+=("$(deb "$package")"); done
suppress=()
[ -n "$release" ] || suppress=(--suppress-tags pkg-config-unavailable-for-cross-compilation)
lintian --fail-on error,warning --info "${suppress[@]}" "${debs[@]}" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "${status:-0}" -eq 0 ] || fail "lintian reports errors or warnings (above)"

unpacked=$work/unpacked
for package in "${packages[@]}"; do dpkg-deb -x "$(deb "$package")" "$unpacked"; done
if [ -n "$release" ]; then
  case $libdir in lib/*-linux-*) ;; *) fail "the library directory is $libdir, not the multiarch one" ;; esac
  while IFS= read -r -d '' file; do
    if file -b "$file" | grep -q '^ELF'; then
      # Control flow protection is left out: Debian 12's toolchain marks none of its own start
      # files for it, so no program of Debian 12 has it (hardening-check /usr/bin/ls says no too).
      hardening-check --quiet --nocfprotection "$file" || fail "$file is not hardened (above)"
    fi
  done < <(find "$unpacked" -type f -print0)
  echo "every program and the library is hardened"
fi
cmake -DLISTER=nm -DTOOL=nm -DLIBRARY="$unpacked/usr/$libdir/libquarnel.so.1" -DDEF_FILE="$source/loader/quarnel.def" \
  -P "$source/cmake/check_exports.cmake"
# The library uses the system's C++ runtime rather than a copy of its own.
readelf -d "$unpacked/usr/$libdir/libquarnel.so.1" | grep -q 'NEEDED.*\[libstdc++\.so\.6\]' ||
  fail "libquarnel.so.1 does not use the system's libstdc++.so.6"
# The symbols file names exactly what the library exports.
dpkg-deb --ctrl-tarfile "$(deb libquarnel1)" | tar -xO ./symbols | sed -n 's/^ \([A-Za-z]*\)@Base .*/\1/p' |
  sort | paste -sd' ' | grep -qx 'ParseMotorolaFile ReadDataArray' || fail "the symbols file does not name the two functions"

# A package's Depends with ours taken out must not reach Qt (checked when apt knows Debian's packages).
reaches_qt() {
  local depends
  depends=$(dpkg-deb -f "$(deb "$1")" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -v '^libquarnel')
  # shellcheck disable=SC2086
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances $depends 2>/dev/null | grep -q 'libqt6'
}
if apt-cache show libc6 >/dev/null 2>&1; then
  if reaches_qt varnick-split; then fail "varnick-split depends on Qt"; fi
  echo "varnick-split's dependencies do not reach Qt"
fi

# A fresh dpkg root: empty database, nothing installed. Our packages are installed without the
# machine's packages they depend on (the C library, Qt), which the programs take from the machine.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
root_dpkg() {
  local force=--force-depends
  [ "$(id -u)" -eq 0 ] || force+=,not-root
  dpkg --root="$root" --log=/dev/null "$force" --force-script-chrootless "$@" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg $*"; }
}
usr=$root/usr
export LD_LIBRARY_PATH=$usr/$libdir
# Installs the given packages alone, runs CHECK, purges them and fails unless the root is empty again.
alone() {
  local check=$1
  shift
  local files=()
  for package in "$@"; do files+=("$(deb "$package")"); done
  root_dpkg --install "${files[@]}"
  "$check"
  root_dpkg --purge "$@"
  left=$(find "$root" -mindepth 1 -not -path "$root/var/lib/dpkg*" -not -type d)
  [ -z "$left" ] || fail "purging $* left $left"
  echo "$*: installed alone, checked and purged"
}

check_library_dev() {
  # The installed header compiles alone, every macro used, as C and as C++.
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$usr/include" "$source/loader/header_check.c" ||
    fail "quarnel.h alone as C"
  c++ -x c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$usr/include" "$source/loader/header_check.c" ||
    fail "quarnel.h alone as C++"
  # The example, built against the root with the package's pkg-config file and CMake package.
  export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$usr/$libdir/pkgconfig
  # The package's directories are system ones, which pkg-config would otherwise leave out.
  export PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$source/examples/load_example.c" \
    $(pkg-config --cflags --libs quarnel) -o "$work/load_example"
  unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR
  out=$("$work/load_example" "$source/samples/demo.s19" 0x8000) || fail "the example failed: $out"
  [ "$out" = "$source/samples/demo.s19: OK
008000: 03 0A 11 18 1F 26 2D 34 3B 42 49 50 57 5E 65 6C" ] || fail "the example printed
$out"
  cmake -S "$source/examples" -B "$work/example-build" -DCMAKE_PREFIX_PATH="$usr" >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/example-build" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "find_package(quarnel)"; }
  rm -rf "$work/example-build"
  [ -s "$usr/share/man/man3/quarnel.3.gz" ] && [ -e "$usr/share/man/man3/ReadDataArray.3.gz" ] ||
    fail "no manual page quarnel(3)"
}

check_split() {
  # Under /usr the dynamic linker finds the library by itself: no program carries a search path.
  for program in "$usr"/bin/*; do
    if readelf -d "$program" | grep -q '(RPATH)\|(RUNPATH)'; then fail "$program has a library search path"; fi
  done
  out=$("$usr/bin/varnick-split" --version | head -1) || fail "varnick-split --version"
  [ "$out" = "varnick-split $version" ] || fail "varnick-split --version printed '$out'"
  roms=$work/roms
  mkdir -p "$roms"
  "$usr/bin/varnick-split" --main "$source/samples/demo.s19" --target "$roms" >"$work/split.log" 2>&1 ||
    { cat "$work/split.log" >&2; fail "varnick-split on the demo file"; }
  # 136021.102 is the image window from 0x8000, where the demo file's data starts.
  first=$(od -An -tx1 -N4 "$roms/136021.102" | tr -d ' ')
  [ "$first" = "030a1118" ] || fail "136021.102 starts with $first"
  rm -rf "$roms"
  "$usr/bin/quarnel-load" "$source/samples/demo.s19" >/dev/null || fail "quarnel-load on the demo file"
  # bash finds the completion where bash-completion loads it from.
  bash --norc -c 'source "$1" && complete -p varnick-split' bash \
    "$usr/share/bash-completion/completions/varnick-split" >/dev/null || fail "bash completion of varnick-split"
}

check_window() {
  out=$("$usr/bin/varnick" --version | head -1) || fail "varnick --version"
  [ "$out" = "Varnick $version" ] || fail "varnick --version printed '$out'"
  for file in share/applications/varnick.desktop share/metainfo/varnick.metainfo.xml \
              share/icons/hicolor/scalable/apps/varnick.svg share/man/man1/varnick.1.gz; do
    [ -e "$usr/$file" ] || fail "the package lacks /usr/$file"
  done
  # The icon drawn at the sizes its directories name.
  for size in 48 256; do
    png=$usr/share/icons/hicolor/${size}x$size/apps/varnick.png
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is $(file -b "$png")"
  done
}

alone check_library_dev libquarnel1 libquarnel-dev
alone check_split libquarnel1 varnick-split
if [[ " ${packages[*]} " == *" varnick "* ]]; then alone check_window libquarnel1 varnick; fi
