#!/usr/bin/env bash
# Runs every test as a user who is not root, in a build of its own
# (build/unprivileged): as root, as nobody (uid 65534), who then owns that
# build. A root run hides what the programs close to everyone else, such as
# their memory, descriptors and I/O figures under /proc, which some tests
# read through the programs' twins.
#   scripts/test-unprivileged.sh [ctest option...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=65534
  as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups)
  # The tests run scripts of the source tree. A tree in a folder closed to
  # that user (a clone under mktemp -d, say) is copied to one open to it.
  if ! "${as_user[@]}" test -r "$root/cmake/bind_now_test.sh"; then
    copy=$(mktemp -d /tmp/qpg-unprivileged.XXXXXX)
    trap 'rm -rf "$copy"' EXIT
    chmod 755 "$copy"
    tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
    root=$copy
  fi
  if ! "${as_user[@]}" test -r "$root/cmake/bind_now_test.sh"; then
    echo "uid $user cannot read $root: check the tree out where it can" >&2
    exit 1
  fi
fi

build="$root/build/unprivileged"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQPG_BUILD_TESTS=ON -DQPG_WERROR="${QPG_WERROR:-OFF}" >/dev/null
cmake --build "$build" --parallel "$BUILD_JOBS"
if [ "${#as_user[@]}" -gt 0 ]; then
  chown -R "$user:$user" "$build"
  as_user+=(env HOME="$build")
fi
"${as_user[@]}" ctest --test-dir "$build" --output-on-failure --parallel "$BUILD_JOBS" "$@"
