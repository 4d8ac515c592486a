#!/usr/bin/env bash
# Cross-builds the programs and all their tests for Linux on arm64 or on
# big-endian s390x, static, into build/ARCH, and runs them under qemu's
# user-mode emulation:
#   scripts/test-linux-cross.sh aarch64|s390x [ctest option...]
# nettle, and libxcrypt for the tests' bcrypt verifier, come from Debian's
# source packages, cross-built once into build/ARCH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
case "${1:-}" in
  aarch64 | s390x) arch=$1 ;;
  *)
    echo "usage: $0 aarch64|s390x [ctest option...]" >&2
    exit 2
    ;;
esac
shift
triplet=$arch-linux-gnu
ensure_packages cmake make pkg-config "g++-$triplet" qemu-user googletest nlohmann-json3-dev

build="$root/build/$arch"
# Side by side: most of each is a configure script, on one processor.
"$root/scripts/build-library.sh" nettle "$triplet" "$build/nettle" &
nettle=$!
"$root/scripts/build-library.sh" libxcrypt "$triplet" "$build/libxcrypt" &
libxcrypt=$!
wait "$nettle"
wait "$libxcrypt"

export PKG_CONFIG_LIBDIR="$build/nettle/prefix/lib/pkgconfig"
cmake -S "$root" -B "$build/cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-cross.cmake" \
  -DQPG_CROSS_TRIPLET="$triplet" -DQPG_CROSS_PREFIX="$build/libxcrypt/prefix" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-$arch" \
  -DQPG_BUILD_TESTS=ON -DQPG_GTEST_SOURCE_DIR=/usr/src/googletest -DQPG_WERROR="${QPG_WERROR:-OFF}" >/dev/null
cmake --build "$build/cmake" --parallel "$BUILD_JOBS"
ctest --test-dir "$build/cmake" --output-on-failure --timeout 900 --parallel "$BUILD_JOBS" "$@"
