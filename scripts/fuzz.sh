#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 and runs each from its seed
# corpus for a bounded time: scripts/fuzz.sh [seconds per target, default 60].
# Every run starts from a fresh copy of the committed seeds, so that one run
# finds what another would. A crash or a broken property fails; the input is
# kept in build/fuzz/artifacts, and belongs in fuzz/corpus/<target>/ once fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages cmake make pkg-config nettle-dev clang-14 libclang-rt-14-dev nlohmann-json3-dev
seconds=${1:-60}

build="$root/build/fuzz"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQPG_FUZZ=ON -DQPG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel --target options_fuzz json_fuzz quote_fuzz command_line_fuzz unmarshal_fuzz

rm -rf "$build/corpus" "$build/artifacts"
mkdir -p "$build/corpus" "$build/artifacts"
for target in options json quote command_line unmarshal; do
  # New inputs go to the copy in the build folder; the committed seeds stay as they are.
  corpus="$build/corpus/$target"
  cp -R "$root/fuzz/corpus/$target" "$corpus"
  log="$build/$target.log"
  if ! "$build/bin/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz target $target failed" >&2
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$')
  echo "$target: $runs executions in ${seconds}s, corpus of $(ls "$corpus" | wc -l) inputs"
done
