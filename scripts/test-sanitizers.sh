#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test; any finding fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev nlohmann-json3-dev

build="$root/build/sanitize"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQPG_SANITIZE=ON >/dev/null
cmake --build "$build" --parallel

# Reports go to files rather than into the programs' standard error, which
# the tests compare byte for byte. Huge allocations must fail as they would
# without the sanitizers, for the program to refuse them.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

status=0
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" || status=$?
if grep -l -E 'ERROR: |runtime error|LeakSanitizer' "$reports"/* 2>/dev/null; then
  cat "$reports"/*
  status=1
fi
exit $status
