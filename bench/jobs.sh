#!/usr/bin/env bash
# Times the generator making many entries from -stdin with -jobs 1, 2, 4
# and 8, each run pinned with taskset to as many cores, side by side in one
# hyperfine series; then the same with bcrypt at -cost 12:
#   bench/jobs.sh [LINES] [BCRYPT_LINES] [RUNS]
# (defaults: 400 lines at -iterations 600000, 100 at bcrypt -cost 12, 3
# runs of each). CORES names the cores to pin to, the first N for -jobs N
# (default: the first 8 this shell may run on). For each -jobs N it prints
# the median, the speed-up over -jobs 1 and the median's ratio to one job's
# divided by N, whose goal is at most 1.10. Builds build/program first, as
# ./run.sh does, when it is not there; QPG_PROGRAM_BUILD names another
# build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" hyperfine python3
lines=${1:-400}
bcrypt_lines=${2:-100}
runs=${3:-3}
build=${QPG_PROGRAM_BUILD:-$root/build/program}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQPG_BUILD_TESTS=OFF >&2
fi
cmake --build "$build" --parallel "$BUILD_JOBS" >&2
generator=$build/bin/quorvel-password-generator

# The cores: CORES, or the first 8 of this shell's affinity.
if [ -n "${CORES:-}" ]; then
  IFS=, read -ra cores <<<"$CORES"
else
  read -ra cores <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0))[:8])')"
fi
[ "${#cores[@]}" -ge 8 ] || { echo "bench/jobs.sh: 8 cores needed, ${#cores[@]} given" >&2; exit 2; }
pinned() { local IFS=,; echo "${cores[*]:0:$1}"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# series NAME LINES OPTIONS...: the series for one setting.
series() {
  local name=$1 count=$2
  shift 2
  seq -f "password %g" "$count" >"$work/$name.txt"
  local commands=() jobs
  for jobs in 1 2 4 8; do
    commands+=("taskset -c $(pinned $jobs) $generator -stdin -jobs $jobs $* <$work/$name.txt >/dev/null")
  done
  hyperfine --runs "$runs" --export-json "$work/$name.json" "${commands[@]}" >&2
  echo "$name, $count lines:"
  python3 - "$work/$name.json" <<'PYTHON'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
one = results[0]["median"]
for jobs, result in zip((1, 2, 4, 8), results):
    median = result["median"]
    print(f"  -jobs {jobs}: {median:8.2f} s  {one / median:5.2f}x faster  {median / (one / jobs):5.2f}x of one job's time / {jobs}")
PYTHON
}

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg); cores ${cores[*]}"
series pbkdf2 "$lines" -iterations 600000
series bcrypt "$bcrypt_lines" -hash bcrypt -cost 12
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
