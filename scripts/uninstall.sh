#!/usr/bin/env bash
# Removes exactly what scripts/install.sh installed, however many times it
# ran: the files that build/program/install_files.txt lists, then the
# folders that the installs made (build/program/install_folders.txt), where
# they are empty; as root, or through sudo when a folder of them is not
# writable.
#   scripts/uninstall.sh
# QPG_PROGRAM_BUILD names another build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
build=${QPG_PROGRAM_BUILD:-$root/build/program}
record=$build/install_files.txt
# (an earlier install.sh kept its record of the files in CMake's manifest)
[ -f "$record" ] || [ ! -f "$build/install_folders.txt" ] || record=$build/install_manifest.txt
if [ ! -f "$record" ]; then
  echo "uninstall: nothing to remove: no $record (scripts/install.sh writes it)" >&2
  exit 1
fi
mapfile -t files <"$record"
folders=()
[ ! -f "$build/install_folders.txt" ] || mapfile -t folders <"$build/install_folders.txt"

run=()
for path in "${files[@]}" "${folders[@]}"; do
  [ -n "$path" ] || continue
  [ -w "$(dirname "$path")" ] || run=(as_root)
done
for path in "${files[@]}"; do
  [ -n "$path" ] || continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    "${run[@]}" rm -f -- "$path"
    echo "removed $path" >&2
  fi
done
# Deepest first, as install.sh lists them; a folder that holds something
# else now stays.
for folder in "${folders[@]}"; do
  [ -n "$folder" ] && [ -d "$folder" ] || continue
  "${run[@]}" rmdir --ignore-fail-on-non-empty -- "$folder"
done
rm -f "$record" "$build/install_folders.txt"
