#!/usr/bin/env bash
# Cross-builds the Windows x64 programs with MinGW-w64 into build/windows:
#   scripts/build-windows.sh            the programs: build/windows/cmake/bin/quorvel-password-{generator,verifier}.exe
#   scripts/build-windows.sh --tests    the programs and their tests
# nettle has no MinGW build in Debian, so Debian's own nettle source package
# is cross-built, static, into build/windows/nettle first (once).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"

targets=(--target quorvel-password-generator --target quorvel-password-verifier)
packages=(cmake make pkg-config g++-mingw-w64-x86-64-posix)
if [ "${1:-}" = "--tests" ]; then
  targets=()
  packages+=(googletest nlohmann-json3-dev)
fi
build="$root/build/windows"
nettle="$build/nettle"
prefix="$nettle/prefix"

ensure_packages "${packages[@]}"
CC=x86_64-w64-mingw32-gcc-posix "$root/scripts/build-library.sh" nettle x86_64-w64-mingw32 "$nettle"

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
cmake -S "$root" -B "$build/cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
  -DQPG_BUILD_TESTS=ON -DQPG_GTEST_SOURCE_DIR=/usr/src/googletest -DQPG_WERROR="${QPG_WERROR:-OFF}" >/dev/null
cmake --build "$build/cmake" --parallel "$BUILD_JOBS" "${targets[@]}"
