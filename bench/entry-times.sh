#!/usr/bin/env bash
# Times the built generator making one entry at the settings of the README's
# parameter table, and the verifier checking it, which does the same work:
#   bench/entry-times.sh [RUNS]        (default RUNS: 9)
# prints the processor (its model name, family and model) and, for each setting, the
# median wall time of RUNS runs in milliseconds. Builds build/program first,
# as ./run.sh does, when it is not there; QPG_PROGRAM_BUILD names another
# build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
runs=${1:-9}
build=${QPG_PROGRAM_BUILD:-$root/build/program}
if [ ! -f "$build/CMakeCache.txt" ]; then
  ensure_packages "${BUILD_PACKAGES[@]}"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQPG_BUILD_TESTS=OFF >&2
fi
cmake --build "$build" --parallel "$BUILD_JOBS" >&2
generator=$build/bin/quorvel-password-generator
verifier=$build/bin/quorvel-password-verifier

# median_ms COMMAND...: the median wall time of RUNS runs of COMMAND.
median_ms() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p" | awk '{ printf "%.1f", $1 / 1000 }'
}

check() { printf 'correct horse\n' | "$verifier" "$1" 2>/dev/null; }

# (what lscpu names, from /proc/cpuinfo, which a chroot without /sys has too)
cpu() { sed -n "s/^$1[[:space:]]*: //p" /proc/cpuinfo | sed -n 1p; }
sha=
grep -qw sha_ni /proc/cpuinfo && sha=", with the SHA extensions"
echo "Processor: $(cpu 'model name'), family $(cpu 'cpu family'), model $(cpu model)$sha"
echo "| Setting | Make an entry (ms) | Check a password (ms) |"
echo "|---|---|---|"
for setting in "-iterations 4096" "-iterations 100000" "-iterations 600000" "-hash bcrypt -cost 10" "-hash bcrypt -cost 12"; do
  read -ra options <<<"$setting"
  entry=$("$generator" "${options[@]}" 'correct horse')
  check "$entry" || { echo "the verifier refused the entry of $setting" >&2; exit 1; }
  echo "| \`$setting\` | $(median_ms "$generator" "${options[@]}" 'correct horse') | $(median_ms check "$entry") |"
done
