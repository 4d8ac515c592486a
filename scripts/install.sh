#!/usr/bin/env bash
# Installs what ./run.sh builds (build/program: both programs, without the
# tests), building it first if needed, under a prefix:
#   scripts/install.sh [PREFIX]       (default PREFIX: /usr/local)
# as root, or through sudo when the prefix is not writable. For
# scripts/uninstall.sh it adds what it installed to its record in
# build/program: the files to install_files.txt, the folders it made (the
# prefix and its parents among them, when they did not exist) to
# install_folders.txt. QPG_PROGRAM_BUILD names another build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
# (absolute, so that the record holds wherever uninstall.sh is run)
prefix=$(realpath -m -- "${1:-/usr/local}")

build=${QPG_PROGRAM_BUILD:-$root/build/program}
if [ ! -f "$build/CMakeCache.txt" ]; then
  ensure_packages "${BUILD_PACKAGES[@]}"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQPG_BUILD_TESTS=OFF >&2
fi
cmake --build "$build" --parallel "$BUILD_JOBS" >&2

# The folders that the install makes: the prefix and those of its parents
# that do not exist yet, and the folders of a trial install into an empty
# staging folder that do not exist under the prefix yet.
folders=()
existing=$prefix
while [ ! -d "$existing" ]; do
  folders+=("$existing")
  existing=$(dirname "$existing")
done
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
while IFS= read -r folder; do
  [ -d "${folder#"$stage"}" ] || folders+=("${folder#"$stage"}")
done < <(find "$stage$prefix" -mindepth 1 -type d)

# Root only where the nearest folder of the prefix that exists is not
# writable.
run=()
[ -w "$existing" ] || run=(as_root)
"${run[@]}" cmake --install "$build" --prefix "$prefix"

# record FILE LINE...: FILE holds its lines and these, once each, in reverse
# order, so that a folder comes before the folder it is in.
record() {
  local file=$build/$1
  shift
  { [ ! -f "$file" ] || cat "$file"; [ $# -eq 0 ] || printf '%s\n' "$@"; } | LC_ALL=C sort -ru >"$file.new"
  mv "$file.new" "$file"
}
mapfile -t files <"$build/install_manifest.txt"
record install_files.txt "${files[@]}"
record install_folders.txt "${folders[@]}"
