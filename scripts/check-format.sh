#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it
# (.clang-format); scripts/check-format.sh --fix rewrites them instead.
# .clang-format was written for clang-format 14, and another version formats
# some constructs differently: where the release has no clang-format 14, the
# check says so and is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
cd "$root"
version=${FORMAT_PACKAGES[0]#clang-format-}

ensure_available_packages "${FORMAT_PACKAGES[@]}"
format=
for candidate in "clang-format-$version" clang-format; do
  if command -v "$candidate" >/dev/null &&
    [[ $("$candidate" --version) == *"version $version."* ]]; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ]; then
  echo "check-format: skipped: clang-format $version, which .clang-format was written for, is not available here" >&2
  exit 0
fi

# The files git tracks, or, outside a git checkout (an unpacked archive),
# every C++ file but the build folders'.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cc' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.cc' -o -name '*.h' \) -print | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files found in $root" >&2
  exit 1
fi

if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
else
  "$format" --dry-run --Werror "${files[@]}"
  echo "check-format: ${#files[@]} files formatted as $format formats them" >&2
fi
