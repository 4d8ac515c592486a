#!/usr/bin/env bash
# Times a whole run of the generator at its defaults beside its floor, a
# static program that does the same 4096 iterations and nothing else
# (bench/entry_floor.cc), with hyperfine, side by side in one run:
#   bench/start-up.sh [GENERATOR...]
# Further generators (another build's, say) are timed in the same run, each
# program as a copy.
# Builds build/bench as bench/run.sh does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev hyperfine

build=$root/build/bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQPG_BUILD_BENCHMARKS=ON -DQPG_BUILD_TESTS=OFF >&2
cmake --build "$build" --parallel "$BUILD_JOBS" >&2
# Every program is timed as a copy in one fresh folder: a file just written
# by the linker starts at another speed than one copied, so each must come
# the same way. Each is named by where it came from.
copies=$(mktemp -d)
trap 'rm -rf "$copies"' EXIT
arguments=()
number=0
for program in "$build/bin/entry_floor" "$build/bin/quorvel-password-generator" "$@"; do
  number=$((number + 1))
  cp "$program" "$copies/$number"
  arguments+=(--command-name "$program" "$copies/$number 'correct horse'")
done
hyperfine -N --warmup 20 --runs 1000 --export-json "$build/start-up.json" "${arguments[@]}" >&2
# The medians, and each one's ratio to the floor's.
python3 - "$build/start-up.json" <<'PYTHON'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor = results[0]["median"]
for result in results:
    print(f"{result['median'] * 1000:8.3f} ms  {result['median'] / floor:5.2f}x  {result['command']}")
PYTHON
