#!/usr/bin/env bash
# Cross-builds the Windows x64 program with MinGW-w64 into build/windows:
#   scripts/build-windows.sh            the program: build/windows/cmake/bin/quorvel-password-generator.exe
#   scripts/build-windows.sh --tests    the program and its tests
# nettle has no MinGW build in Debian, so Debian's own nettle source package
# is cross-built, static, into build/windows/nettle first (once).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"

targets=(--target quorvel-password-generator)
packages=(cmake make pkg-config g++-mingw-w64-x86-64-posix m4 dpkg-dev)
if [ "${1:-}" = "--tests" ]; then
  targets=()
  packages+=(googletest nlohmann-json3-dev)
fi
ensure_packages "${packages[@]}"

build="$root/build/windows"
nettle="$build/nettle"
prefix="$nettle/prefix"

# Source entries for the archive this machine installs from, so that
# apt-get source fetches the nettle that matches its packages.
ensure_deb_src() {
  apt-cache showsrc nettle 2>/dev/null | grep -q '^Package: nettle' && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  local list=/etc/apt/sources.list.d/quorvel-deb-src
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | "${sudo[@]}" tee "$list.list" >/dev/null
  fi
  for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/ubuntu.sources; do
    [ -f "$file" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$file" | "${sudo[@]}" tee "$list.sources" >/dev/null
  done
  "${sudo[@]}" apt-get update -q >&2
}

if [ ! -f "$prefix/lib/libnettle.a" ]; then
  ensure_deb_src
  rm -rf "$nettle"
  mkdir -p "$nettle"
  (
    cd "$nettle"
    apt-get source -q nettle >/dev/null 2>&1 || apt-get source nettle
    cd nettle-*/
    ./configure -q --host=x86_64-w64-mingw32 --prefix="$prefix" CC=x86_64-w64-mingw32-gcc-posix \
      --enable-static --disable-shared --disable-documentation --enable-fat --disable-public-key
    # Debian's patches would make "make install" run autoheader again.
    touch stamp-h.in config.h.in
    make -j"$(nproc)" >/dev/null
    make install >/dev/null
  )
fi

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
cmake -S "$root" -B "$build/cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
  -DQPG_BUILD_TESTS=ON -DQPG_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
cmake --build "$build/cmake" --parallel "${targets[@]}"
