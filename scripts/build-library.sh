#!/usr/bin/env bash
# Cross-builds a library from Debian's own source package, static, for a
# target that Debian ships no build of it for (Windows, and Linux on other
# processors than the machine's), so that cross builds use the same code as
# the machine's packages:
#   scripts/build-library.sh nettle TRIPLET DIR       the crypto of both commands
#   scripts/build-library.sh libxcrypt TRIPLET DIR    bcrypt (2b, 2a and 2y) alone: the tests' independent verifier
# e.g. scripts/build-library.sh nettle aarch64-linux-gnu build/aarch64/nettle.
# It installs into DIR/prefix, once: a later run finds it there and returns.
# The C compiler is TRIPLET-gcc unless CC names another. What the source
# fetch, configure and the compiler say goes to DIR/build.log, shown only
# when a step fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
library=$1
triplet=$2
dir=$(mkdir -p "$3" && cd "$3" && pwd)
prefix="$dir/prefix"
case "$library" in
  nettle) built="$prefix/lib/libnettle.a" tools=(m4) ;;
  libxcrypt) built="$prefix/lib/libcrypt.a" tools=(autoconf automake libtool pkg-config) ;;
  *)
    echo "$0: no recipe for $library" >&2
    exit 2
    ;;
esac
[ -f "$built" ] && exit 0
ensure_packages make dpkg-dev "${tools[@]}"

# Source entries for the archive this machine installs from, so that
# apt-get source fetches the version that matches its packages.
ensure_deb_src "$library"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
log="$dir/build.log"
# quietly STEP...: runs the step with its output in the log.
quietly() {
  "$@" >>"$log" 2>&1 || {
    tail -n 60 "$log" >&2
    echo "$0: building $library for $triplet: $* failed; the whole log is $log" >&2
    exit 1
  }
}
quietly apt-get source -q "$library"
cd "$library"-*/
configure=(./configure -q --host="$triplet" --prefix="$prefix" --libdir="$prefix/lib" CC="${CC:-$triplet-gcc}"
  --enable-static --disable-shared)
case "$library" in
  nettle)
    # --enable-fat: the SHA-256 and AES code is chosen at run time from the
    # processor's features (SHA extensions on x86-64, the crypto extensions
    # on arm64, the message-security assist on s390x).
    quietly "${configure[@]}" --disable-documentation --enable-fat --disable-public-key
    # Debian's patches would make "make install" run autoheader again.
    touch stamp-h.in config.h.in
    ;;
  libxcrypt)
    # The source package comes without a configure script.
    quietly autoreconf -fi
    quietly "${configure[@]}" --enable-hashes=bcrypt,bcrypt_a,bcrypt_y --enable-obsolete-api=no --disable-xcrypt-compat-files --disable-werror
    ;;
esac
quietly make -j"$BUILD_JOBS"
quietly make install
