#!/usr/bin/env bash
# Builds the Debian source and binary packages of the last commit with
# dpkg-buildpackage, into build/deb, and checks them with lintian:
#   scripts/make-deb.sh
# What debian/control's Build-Depends ask for is installed first (apt-get
# build-dep, as root or through sudo) when something is missing.
# DEB_BUILD_OPTIONS=nocheck skips the tests inside the package build, and
# with them the packages that only the tests need (the nocheck profile).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${DEB_PACKAGES[@]}"
if [[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* && " ${DEB_BUILD_PROFILES:-} " != *" nocheck "* ]]; then
  export DEB_BUILD_PROFILES="${DEB_BUILD_PROFILES:+$DEB_BUILD_PROFILES }nocheck"
fi

cd "$root"
name=$(dpkg-parsechangelog -S Source)
version=$(dpkg-parsechangelog -S Version)
out="$root/build/deb"
rm -rf "$out"
mkdir -p "$out/$name-$version"
git archive --format=tar HEAD | tar -x -C "$out/$name-$version"
ensure_build_depends "$out/$name-$version"

(cd "$out/$name-$version" && dpkg-buildpackage -us -uc -j"$BUILD_JOBS" >"$out/build.log" 2>&1) || {
  tail -50 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}
rm -rf "${out:?}/$name-$version"

arch=$(dpkg --print-architecture)
changes="$out/${name}_${version}_${arch}.changes"
lintian --pedantic --display-info --fail-on error,warning --tag-display-limit 0 "$changes"
echo "$out/${name}_${version}_${arch}.deb"
