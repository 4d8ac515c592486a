#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its seed
# corpus for a bounded time: scripts/fuzz.sh [seconds per target, default 60].
# Every run starts from a fresh copy of the committed seeds, so that one run
# finds what another would. A crash or a broken property fails; the input is
# kept in build/fuzz/artifacts, and belongs in fuzz/corpus/<target>/ once fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages cmake make pkg-config nettle-dev nlohmann-json3-dev
# The clang that is installed (clang++, else the newest clang++-N), or the
# release's default one; and the compiler-rt of its version, which holds
# libFuzzer and the sanitizers' runtimes.
clang=$(command -v clang++ || compgen -c clang++- | grep -E '^clang\+\+-[0-9]+$' | sort -t- -k2 -n | tail -n 1 || true)
if [ -z "$clang" ]; then
  ensure_packages clang
  clang=clang++
fi
clang=$(command -v "$clang")
ensure_clang_runtime "$clang"
seconds=${1:-60}

build="$root/build/fuzz"
# -O1 with line tables, as libFuzzer's documentation builds its targets.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_CXX_COMPILER="$clang" \
  -DQPG_FUZZ=ON -DQPG_BUILD_TESTS=OFF -DQPG_WERROR="${QPG_WERROR:-OFF}" >/dev/null
cmake --build "$build" --parallel "$BUILD_JOBS" --target options_fuzz json_fuzz quote_fuzz command_line_fuzz entry_fuzz

rm -rf "$build/corpus" "$build/artifacts"
mkdir -p "$build/corpus" "$build/artifacts"
# fuzz TARGET: one target's run, its output in a log beside it.
fuzz() {
  local target=$1
  # New inputs go to the copy in the build folder; the committed seeds stay as they are.
  local corpus="$build/corpus/$target"
  cp -R "$root/fuzz/corpus/$target" "$corpus"
  "$build/bin/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$corpus" >"$build/$target.log" 2>&1
}
# The targets run side by side, one for each processor (each fuzzer is a
# single process), and each still for the whole time.
targets=(options json quote command_line entry)
declare -A pids
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$BUILD_JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz "$target" &
  pids[$target]=$!
  running=$((running + 1))
done
status=0
for target in "${targets[@]}"; do
  log="$build/$target.log"
  if ! wait "${pids[$target]}"; then
    tail -n 40 "$log"
    echo "fuzz target $target failed" >&2
    status=1
    continue
  fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$')
  echo "$target: $runs executions in ${seconds}s, corpus of $(ls "$build/corpus/$target" | wc -l) inputs"
done
exit $status
