#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the project needs.
# Skips apt entirely when all of them are already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  bison
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libqt6svg6 fonts-dejavu-core xvfb xauth
  imagemagick x11-utils desktop-file-utils
  srecord binutils time
  clang libclang-rt-14-dev
  scdoc dpkg-dev file lintian
  g++-mingw-w64-x86-64-posix wine wine64 googletest zip unzip python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
