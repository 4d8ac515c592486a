#!/usr/bin/env bash
# Builds the programs and all their tests with clang and libc++, the
# compiler and standard library of macOS and the BSDs, and with the random
# source those systems have (getentropy), into build/libcxx; then runs every
# test. GoogleTest is built from its sources with the same library, since
# Debian's libgtest is built against libstdc++.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" clang libc++-dev libc++abi-dev googletest

build="$root/build/libcxx"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
  -DQPG_RANDOM=getentropy \
  -DQPG_BUILD_TESTS=ON -DQPG_GTEST_SOURCE_DIR=/usr/src/googletest -DQPG_WERROR="${QPG_WERROR:-OFF}" >/dev/null
cmake --build "$build" --parallel "$BUILD_JOBS"
ctest --test-dir "$build" --output-on-failure --parallel "$BUILD_JOBS"
