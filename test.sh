#!/usr/bin/env bash
# Builds everything with its tests (the release preset), checks the code's
# formatting, and runs every test; exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/ensure-packages.sh"
# (the format check's too, so that one command installs everything)
mapfile -t format_packages < <(installable_packages "${FORMAT_PACKAGES[@]}")
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${format_packages[@]}"

cd "$root"
scripts/check-format.sh
cmake --preset release -DQPG_WERROR="${QPG_WERROR:-OFF}"
cmake --build --preset release --parallel "$BUILD_JOBS"
ctest --preset release --parallel "$BUILD_JOBS"
