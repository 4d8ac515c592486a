#!/usr/bin/env bash
# Builds the last commit twice, from two clones in different folders, side
# by side, with different time zones and locales, and checks that
# the programs, the archives and the Debian package come out byte for byte
# the same; diffoscope explains a difference.
#   scripts/check-reproducible.sh [WORK]      (default WORK: build/reproducible)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages diffoscope-minimal git
work=${1:-$root/build/reproducible}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Both builds link the same cross-built nettle for Windows: it is an input
# of the build, made once.
if [ ! -f "$root/build/windows/nettle/prefix/lib/libnettle.a" ]; then
  "$root/scripts/build-windows.sh" >/dev/null
fi
export QPG_WINDOWS_NETTLE=$root/build/windows/nettle/prefix
# Likewise the arm64 nettle.
if [ ! -f "$root/build/aarch64/nettle/prefix/lib/libnettle.a" ]; then
  "$root/scripts/build-library.sh" nettle aarch64-linux-gnu "$root/build/aarch64/nettle" >/dev/null
fi
export QPG_AARCH64_NETTLE=$root/build/aarch64/nettle/prefix

commit=$(git -C "$root" rev-parse HEAD)
# build FOLDER TZ LANG: one build of the commit, its results in FOLDER/out.
build() {
  local tree=$1/source
  git clone -q --no-checkout "$root" "$tree"
  git -C "$tree" checkout -q "$commit"
  TZ=$2 LANG=$3 timeout 900 "$tree/scripts/make-archives.sh" "$1/out" >/dev/null
  mkdir -p "$1/out/programs"
  cp "$1/out/stage/"*-linux-x86_64/bin/* "$1/out/stage/windows-x86_64/bin/"*.exe "$1/out/programs/"
  local program
  for program in "$1/out/stage/"*-linux-aarch64/bin/*; do
    cp "$program" "$1/out/programs/$(basename "$program").aarch64"
  done
  TZ=$2 LANG=$3 DEB_BUILD_OPTIONS=nocheck timeout 900 "$tree/scripts/make-deb.sh" >/dev/null 2>&1 ||
    { echo "reproducible: the package build failed in $tree" >&2; return 1; }
  cp "$tree/build/deb/"*.deb "$1/out/"
}
# Side by side: each build has stretches on one processor (configure
# scripts, lintian) that the other fills.
build "$work/a" UTC C.UTF-8 &
first_build=$!
build "$work/second-build-in-a-longer-folder" Pacific/Auckland C &
second_build=$!
built=0
wait "$first_build" || built=$?
wait "$second_build" || built=$?
[ "$built" -eq 0 ] || exit "$built"

first=$work/a/out
second=$work/second-build-in-a-longer-folder/out
status=0
for file in "$first"/*.tar.gz "$first"/*.zip "$first"/*.deb "$first"/programs/*; do
  relative=${file#"$first"/}
  if cmp -s "$file" "$second/$relative"; then
    echo "same: $(sha256sum "$file" | cut -c1-64)  $relative"
  else
    echo "DIFFERENT: $relative" >&2
    diffoscope --text - "$file" "$second/$relative" | head -200 >&2 || true
    status=1
  fi
done
exit $status
