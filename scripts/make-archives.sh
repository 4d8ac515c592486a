#!/usr/bin/env bash
# Builds the release archives of the source tree, byte for byte reproducibly:
#   scripts/make-archives.sh [OUT]      (default OUT: build/archives)
# gives OUT/quorvel-password-generator-VERSION-linux-x86_64.tar.gz and
# ...-linux-aarch64.tar.gz (static programs, manual pages, bash completion,
# and a README.md on installing them), ...-windows-x86_64.zip (the .exe
# files, a README.txt for Windows, the manual pages rendered as text, all
# text in Windows line endings) and SHA256SUMS. Each archive carries
# LICENSE and the notice of nettle, which is linked into the programs.
# Times come from SOURCE_DATE_EPOCH, by default the last commit's.
# The Windows build reuses the cross-built nettle of scripts/build-windows.sh
# (or the prefix in QPG_WINDOWS_NETTLE).
# What it installs where missing stays installed: zip, mandoc, the cross
# compilers (MinGW-w64, g++-aarch64-linux-gnu) and, so that apt-get source
# finds nettle's source for the cross builds, source entries in
# /etc/apt/sources.list.d/quorvel-deb-src*, which the other cross builds use
# too. The script names those files at the end; deleting them and running
# apt-get update takes them away.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" zip g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mandoc bsdextrautils
out=$(mkdir -p "${1:-$root/build/archives}" && cd "${1:-$root/build/archives}" && pwd)

umask 022
export LC_ALL=C TZ=UTC
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
jobs=$(nproc)
((jobs > 8)) && jobs=8

name=quorvel-password-generator
version=$(sed -n 's/^project(quorvel-password-generator VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
rm -rf "$out/build" "$out/stage"
mkdir -p "$out/build" "$out/stage"

# build_and_stage TARGET CMAKE_ARGUMENT...: a release build without tests,
# installed stripped into OUT/stage/TARGET.
build_and_stage() {
  local target=$1
  shift
  cmake -S "$root" -B "$out/build/$target" -DCMAKE_BUILD_TYPE=Release -DQPG_BUILD_TESTS=OFF -DQPG_STATIC=ON "$@" >/dev/null
  cmake --build "$out/build/$target" --parallel "$jobs" >/dev/null
  cmake --install "$out/build/$target" --prefix "$out/stage/$target" --strip >/dev/null
}

# nettle_notice NETTLE_VERSION DIR: nettle's licence, its copyright file and
# where its source is, into DIR.
nettle_notice() {
  mkdir -p "$2"
  sed "s/@NETTLE_VERSION@/$1/g" "$root/scripts/nettle-notice.txt" >"$2/NOTICE"
  cp /usr/share/doc/nettle-dev/copyright "$2/copyright"
  cp /usr/share/common-licenses/LGPL-3 /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/GPL-2 "$2/"
}

# Fixed times, owners and order, whatever the file system says.
normalize() {
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  chmod -R u+rwX,go+rX,go-w "$1"
}

# A Linux archive: the installed tree with the texts beside it.
linux_archive() {
  local arch=$1 nettle_version=$2
  shift 2
  local top=$name-$version-linux-$arch
  build_and_stage "linux-$arch" "$@"
  mv "$out/stage/linux-$arch" "$out/stage/$top"
  sed "s/@VERSION@/$version/g; s/@ARCH@/$arch/g" "$root/scripts/linux-archive-readme.md" >"$out/stage/$top/README.md"
  cp "$root/LICENSE" "$out/stage/$top/"
  nettle_notice "$nettle_version" "$out/stage/$top/licenses/nettle"
  normalize "$out/stage/$top"
  tar -C "$out/stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --format=gnu \
    -cf - "$top" | gzip -9n >"$out/$top.tar.gz"
}

linux_archive x86_64 "$(dpkg-query -W -f='${Version}' nettle-dev)"

# arm64, cross-built against nettle cross-built from Debian's source (or the
# prefix in QPG_AARCH64_NETTLE).
aarch64_nettle=${QPG_AARCH64_NETTLE:-$root/build/aarch64/nettle/prefix}
if [ ! -f "$aarch64_nettle/lib/libnettle.a" ]; then
  ensure_packages g++-aarch64-linux-gnu
  "$root/scripts/build-library.sh" nettle aarch64-linux-gnu "$(dirname "$aarch64_nettle")" >/dev/null
fi
# (globs, not ls | head: head exits early, and pipefail counts ls's SIGPIPE)
aarch64_dsc=$(compgen -G "$aarch64_nettle/../nettle_*.dsc" | sort | sed -n 1p || true)
aarch64_nettle_version=$(basename "${aarch64_dsc:-nettle_unknown.dsc}" .dsc)
PKG_CONFIG_LIBDIR="$aarch64_nettle/lib/pkgconfig" linux_archive aarch64 "${aarch64_nettle_version#nettle_}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-cross.cmake" -DQPG_CROSS_TRIPLET=aarch64-linux-gnu

# The Windows archive: the programs alone, the texts in Windows line endings.
nettle_prefix=${QPG_WINDOWS_NETTLE:-$root/build/windows/nettle/prefix}
if [ ! -f "$nettle_prefix/lib/libnettle.a" ]; then
  "$root/scripts/build-windows.sh" >/dev/null
fi
nettle_dsc=$(compgen -G "$nettle_prefix/../nettle_*.dsc" | sort | sed -n 1p || true)
windows_nettle_version=$(basename "${nettle_dsc:-nettle_unknown.dsc}" .dsc)
windows_nettle_version=${windows_nettle_version#nettle_}
PKG_CONFIG_LIBDIR="$nettle_prefix/lib/pkgconfig" build_and_stage windows-x86_64 \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
top=$name-$version-windows-x86_64
mkdir -p "$out/stage/$top"
cp "$out/stage/windows-x86_64/bin/"*.exe "$out/stage/$top/"
cp "$root/scripts/windows-readme.txt" "$out/stage/$top/README.txt"
for page in "$out/stage/windows-x86_64/share/man/man1/"*.1; do
  mandoc -Tascii -O width=78 "$page" | col -bx >"$out/stage/$top/$(basename "$page" .1).txt"
done
cp "$root/LICENSE" "$out/stage/$top/LICENSE.txt"
nettle_notice "$windows_nettle_version" "$out/stage/$top/licenses/nettle"
find "$out/stage/$top" -type f ! -name '*.exe' -exec sed -i 's/\r*$/\r/' {} +
for file in "$out/stage/$top/licenses/nettle/"*; do
  case $file in *.txt) ;; *) mv "$file" "$file.txt" ;; esac
done
normalize "$out/stage/$top"
rm -f "$out/$top.zip"
(cd "$out/stage" && find "$top" | sort | zip -X -D -q -9 "$out/$top.zip" -@)

(cd "$out" && sha256sum ./*.tar.gz ./*.zip | sed 's| \./| |' >SHA256SUMS)
cat "$out/SHA256SUMS"
if added=$(compgen -G '/etc/apt/sources.list.d/quorvel-deb-src*'); then
  echo "make-archives: these source entries stay for the next cross build; delete them and run apt-get update to take them away: ${added//$'\n'/ }" >&2
fi
