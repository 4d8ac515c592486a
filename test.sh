#!/usr/bin/env bash
# Builds everything with its tests and runs them all; exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev nlohmann-json3-dev

build="$root/build/test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQPG_BUILD_TESTS=ON
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
