#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test; any finding fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# The sanitize preset sends the reports to files there rather than into the
# programs' standard error, which the tests compare byte for byte, and lets
# huge allocations fail as they would without the sanitizers, for the
# program to refuse them.
reports="$root/build/sanitize/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
# (set -e does not hold on the left of ||: each step needs its &&.)
(
  cd "$root" &&
    cmake --preset sanitize -DQPG_WERROR="${QPG_WERROR:-OFF}" &&
    cmake --build --preset sanitize --parallel "$BUILD_JOBS" &&
    ctest --preset sanitize
) || status=$?
if grep -l -E 'ERROR: |runtime error|LeakSanitizer' "$reports"/* 2>/dev/null; then
  cat "$reports"/*
  status=1
fi
exit $status
