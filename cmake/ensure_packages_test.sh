#!/usr/bin/env bash
# What scripts/ensure-packages.sh tells a user who is neither root nor has
# sudo: what is missing, and the command to paste into a root shell, word
# for word. Exits 77 (skipped) without dpkg.
#   ensure_packages_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
command -v dpkg-query >/dev/null || { echo "skipped: no dpkg here"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qpg-ensure-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# A folder on PATH with the commands that the messages' paths run, and
# without sudo.
mkdir "$work/bin"
for tool in bash dirname dpkg dpkg-query dpkg-checkbuilddeps nproc perl tr; do
  if path=$(command -v "$tool"); then ln -s "$path" "$work/bin/$tool"; fi
done

# run LISTS SETUP CALL...: CALL in a shell that has sourced the script as
# user 1000 without sudo, apt's lists present (LISTS 1) or not (0); its
# status and standard error in $status and $err.
run() {
  local lists=$1 setup=$2
  shift 2
  status=0
  err=$(PATH="$work/bin" QPG_APT_SESSION=test bash -c '
    source "$1/scripts/ensure-packages.sh"
    lists=$2
    id() { echo 1000; }
    has_apt_lists() { [ "$lists" = 1 ]; }
    eval "$3"
    shift 3
    "$@"' run "$source_dir" "$lists" "$setup" "$@" 2>&1 >/dev/null) || status=$?
}

# expect NAME STATUS ERR: the last run's.
expect() {
  if [ "$status" != "$2" ] || [ "$err" != "$3" ]; then
    printf 'ensure-packages: %s: status %s, standard error:\n%s\nexpected status %s and:\n%s\n' \
      "$1" "$status" "$err" "$2" "$3" >&2
    failed=1
  fi
}

# dpkg is installed wherever dpkg-query is; the others are no packages.
run 1 "" ensure_packages qpg-absent-one dpkg qpg-absent-two
expect "missing packages" 1 "Missing packages: qpg-absent-one qpg-absent-two; install them as root, or install sudo. As root:
  apt-get install --no-install-recommends qpg-absent-one qpg-absent-two"
run 0 "" ensure_packages qpg-absent-one
expect "without apt's lists" 1 "Missing packages: qpg-absent-one; install them as root, or install sudo. As root:
  apt-get update && apt-get install --no-install-recommends qpg-absent-one"
run 1 "" ensure_packages dpkg
expect "nothing missing" 0 ""

# A source tree, in a folder whose name the shell would split.
if [ -e "$work/bin/dpkg-checkbuilddeps" ]; then
  tree="$work/source tree"
  mkdir -p "$tree/debian"
  printf 'Source: qpg-test\nBuild-Depends: qpg-absent-one, qpg-absent-two <!nocheck>\n\nPackage: qpg-test\nArchitecture: any\n' \
    >"$tree/debian/control"
  quoted="$work/source\\ tree"
  run 1 "" ensure_build_depends "$tree"
  expect "build dependencies" 1 "Missing build dependencies of $tree/debian/control; install them as root, or install sudo. As root:
  apt-get build-dep --no-install-recommends $quoted"
  run 1 "DEB_BUILD_PROFILES=nocheck" ensure_build_depends "$tree"
  expect "build dependencies, nocheck" 1 "Missing build dependencies of $tree/debian/control; install them as root, or install sudo. As root:
  apt-get build-dep --no-install-recommends -P nocheck $quoted"
else
  echo "no dpkg-checkbuilddeps here (dpkg-dev): the build dependencies' message is not checked"
fi
exit $failed
