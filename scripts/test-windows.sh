#!/usr/bin/env bash
# Cross-builds the Windows program and its tests, and runs them all under
# Wine, headless, in a Wine prefix inside build/windows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages wine wine64

build="$root/build/windows"
unset DISPLAY
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all  # otherwise Wine writes hints into the programs' own standard error
# bcryptprimitives=n: the tests' stand-in below, not the builtin that newer
# Wine (10) brings, which cannot be made to fail.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d;bcryptprimitives=n"
export LANG=C.UTF-8    # otherwise non-ASCII arguments arrive garbled

# One persistent wineserver for the whole run: without it, Wine's background
# services inherit the tests' pipes and every captured run waits on them.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# The prefix's first boot goes on beside the build, mostly waiting. One that
# hangs (a dialog, a service that never starts) must not hold the run.
timeout --kill-after=30s 5m wineboot -i >/dev/null 2>&1 &
boot=$!
"$root/scripts/build-windows.sh" --tests
wait "$boot"

# Wine 8 has no bcryptprimitives.dll, newer Wine one that cannot fail: the
# tests bring a stand-in of their own.
cp "$build/cmake/system32/bcryptprimitives.dll" "$WINEPREFIX/drive_c/windows/system32/"

ctest --test-dir "$build/cmake" --output-on-failure --timeout 600
