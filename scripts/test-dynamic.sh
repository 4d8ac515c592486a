#!/usr/bin/env bash
# Builds the programs and all their tests linked dynamically, against the
# system's shared nettle, as the Debian package builds them
# (-DQPG_STATIC=OFF), into build/dynamic; then runs every test, strace's
# fault injections among them. A dynamic program's loader makes calls of
# its own before the program starts, which a static build never shows.
#   scripts/test-dynamic.sh [ctest option...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

build="$root/build/dynamic"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQPG_STATIC=OFF \
  -DQPG_BUILD_TESTS=ON -DQPG_WERROR="${QPG_WERROR:-OFF}" >/dev/null
cmake --build "$build" --parallel "$BUILD_JOBS"
ctest --test-dir "$build" --output-on-failure --parallel "$BUILD_JOBS" "$@"
