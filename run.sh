#!/usr/bin/env bash
# Builds the program once (Release) and runs it: ./run.sh [option...] password...
# Set-up and build messages go to standard error, so standard output holds
# the program's entries alone.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}"

build="$root/build/program"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQPG_BUILD_TESTS=OFF >&2
fi
cmake --build "$build" --parallel "$BUILD_JOBS" >&2
exec "$build/bin/quorvel-password-generator" "$@"
