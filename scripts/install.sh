#!/usr/bin/env bash
# Installs what ./run.sh builds (build/program: both programs, without the
# tests), building it first if needed, under a prefix:
#   scripts/install.sh [PREFIX]       (default PREFIX: /usr/local)
# as root, or through sudo when the prefix is not writable. It notes what it
# installed, files and the folders it made, for scripts/uninstall.sh, in
# build/program/install_manifest.txt and build/program/install_folders.txt.
# QPG_PROGRAM_BUILD names another build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
prefix=${1:-/usr/local}
[[ $prefix == /* ]] || prefix=$(pwd)/$prefix

build=${QPG_PROGRAM_BUILD:-$root/build/program}
if [ ! -f "$build/CMakeCache.txt" ]; then
  ensure_packages "${BUILD_PACKAGES[@]}"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQPG_BUILD_TESTS=OFF >&2
fi
cmake --build "$build" --parallel "$BUILD_JOBS" >&2

# The folders that the install makes: those of a trial install into an
# empty staging folder that do not exist under the prefix yet.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
folders=()
while IFS= read -r folder; do
  [ -d "${folder#"$stage"}" ] || folders+=("${folder#"$stage"}")
done < <(find "$stage$prefix" -mindepth 1 -type d | LC_ALL=C sort -r)

# Root only where the prefix (or the nearest folder of it that exists) is
# not writable.
existing=$prefix
while [ ! -d "$existing" ]; do existing=$(dirname "$existing"); done
run=()
[ -w "$existing" ] || run=(as_root)
"${run[@]}" cmake --install "$build" --prefix "$prefix"
# (a file of its own, not install_manifest.txt, which the install rewrites)
printf '%s\n' "${folders[@]}" >"$build/install_folders.txt.new"
mv "$build/install_folders.txt.new" "$build/install_folders.txt"
