#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test; any finding fails:
#   scripts/test-sanitizers.sh                   with the compiler (g++ here)
#   scripts/test-sanitizers.sh sanitize-libcxx   with clang, libc++ and getentropy
# or with ThreadSanitizer, built by clang and linked dynamically, and runs
# the tests of the code that runs threads (the generator's -jobs), in
# process and end to end:
#   scripts/test-sanitizers.sh sanitize-thread
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
preset=${1:-sanitize}
targets=(all)
case "$preset" in
  sanitize) ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" ;;
  sanitize-libcxx)
    ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" clang libc++-dev libc++abi-dev googletest
    ensure_clang_runtime clang++
    ;;
  sanitize-thread)
    ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" clang
    ensure_clang_runtime clang++
    # The test programs that hold the tests its test preset picks.
    targets=(qpg_tests qpg_e2e_tests)
    ;;
  *)
    echo "usage: $0 [sanitize|sanitize-libcxx|sanitize-thread]" >&2
    exit 2
    ;;
esac

# The sanitize presets build at -O1 with line tables only (-g1), as the
# sanitizers' own documentation advises: half the build time of -O2 -g, and
# the reports still name file and line. Their test presets send the reports
# to files below build/sanitize rather than into the programs' standard
# error, which the tests compare byte for byte, and let huge allocations
# fail as they would without the sanitizers, for the program to refuse them.
reports="$root/build/sanitize/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
# (set -e does not hold on the left of ||: each step needs its &&.)
(
  cd "$root" &&
    cmake --preset "$preset" -DQPG_WERROR="${QPG_WERROR:-OFF}" &&
    cmake --build --preset "$preset" --parallel "$BUILD_JOBS" --target "${targets[@]}" &&
    ctest --preset "$preset" --parallel "$BUILD_JOBS"
) || status=$?
if grep -l -E 'ERROR: |WARNING: ThreadSanitizer|runtime error|LeakSanitizer' "$reports"/* 2>/dev/null; then
  cat "$reports"/*
  status=1
fi
exit $status
