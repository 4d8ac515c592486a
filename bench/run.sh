#!/usr/bin/env bash
# Installs what the benchmarks need, builds them into build/bench and runs
# each with bench/report.py: PBKDF2 against two SHA-256 compressions, bcrypt
# against libxcrypt, the -file search against the JSON scanner alone
# (bench/README.md says how to read the rows).
#   bench/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev libcrypt-dev python3

build=$root/build/bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQPG_BUILD_BENCHMARKS=ON -DQPG_BUILD_TESTS=OFF >&2
cmake --build "$build" --parallel "$BUILD_JOBS" >&2
"$root/bench/report.py" "$build/bin/pbkdf2_bench" Sha256CompressionFloor
"$root/bench/report.py" "$build/bin/bcrypt_bench" LibxcryptCryptRn real_time
"$root/bench/report.py" "$build/bin/entry_search_bench" ScannerAlone real_time
