#!/usr/bin/env bash
# Builds the Debian package of the last commit inside a fresh minimal Debian
# chroot, as the README gives it (a clone of the commit, scripts/make-deb.sh,
# which installs what debian/control asks for and runs lintian), then
# installs it into a second fresh chroot, runs both commands there, removes
# it with --purge and checks that nothing of it is left. Needs root
# (debootstrap, chroot, mount).
#   scripts/test-package.sh
# A finished chroot is kept as a tarball in $QPG_CHROOT_CACHE (default
# /var/cache/quorvel-password-generator) and reused when present;
# SUITE (default: the Debian host's own codename, bookworm elsewhere) and
# MIRROR (default: the machine's own Debian mirror) choose what debootstrap
# fetches (scripts/fresh-chroot.sh).
# DEB_BUILD_OPTIONS=nocheck skips the tests inside the package build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
source "$root/scripts/fresh-chroot.sh"
ensure_packages debootstrap debian-archive-keyring git
fail() { echo "package test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root, for debootstrap and chroot"

# (in a subshell: os-release's variables stay there)
host_suite() (
  [ -r "${1:-/etc/os-release}" ] && . "${1:-/etc/os-release}"
  if [ "${ID:-}" = debian ] && [ -n "${VERSION_CODENAME:-}" ]; then echo "$VERSION_CODENAME"; else echo bookworm; fi
)
suite=${SUITE:-$(host_suite)}
work="$root/build/package-test"
build_dir="$work/build-root"
chroot_dir="$work/root"

cleanup() {
  remove_chroot "$build_dir"
  remove_chroot "$chroot_dir"
}
cleanup
rm -rf "$work"
mkdir -p "$work"
trap cleanup EXIT

# fresh_chroot_here DIR: a minimal system of the suite in DIR.
fresh_chroot_here() {
  fresh_chroot "$suite" "$1" "$work/debootstrap.log" ||
    { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
}

# The package, built in a fresh chroot from a clone of the commit, with the
# machine's name server; its log goes to build/package-test/make-deb.log.
fresh_chroot_here "$build_dir"
mount_system "$build_dir"
git clone -q --no-checkout "$root" "$build_dir/root/source"
git -C "$build_dir/root/source" checkout -q "$(git -C "$root" rev-parse HEAD)"
started=$SECONDS
timeout 1500 chroot "$build_dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-}" DEBIAN_FRONTEND=noninteractive \
  bash -c 'cd /root/source && scripts/make-deb.sh' >"$work/make-deb.log" 2>&1 ||
  { tail -40 "$work/make-deb.log" >&2; fail "scripts/make-deb.sh failed in a fresh $suite chroot"; }
echo "package test: built in a fresh $suite chroot in $((SECONDS - started))s" >&2
deb=$build_dir$(tail -1 "$work/make-deb.log")
[ -f "$deb" ] || fail "no package built: $(tail -1 "$work/make-deb.log")"
cp "$deb" "$work/"
deb=$work/$(basename "$deb")
remove_chroot "$build_dir"
name=$(dpkg-deb -f "$deb" Package)

fresh_chroot_here "$chroot_dir"
in_chroot() { timeout 300 chroot "$chroot_dir" "$@"; }

# Everything in the chroot but the package manager's own records and logs.
snapshot() {
  (cd "$chroot_dir" && find . -xdev \( -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache \
    -o -path ./var/log -o -path ./tmp -o -path ./proc -o -path ./dev \) -prune -o -print | LC_ALL=C sort)
}
snapshot >"$root/build/package-test/before"

cp "$deb" "$chroot_dir/tmp/"
package=/tmp/$(basename "$deb")
log=$root/build/package-test/apt.log
chroot_apt_get() { in_chroot env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >>"$log" 2>&1; }
if ! chroot_apt_get install "$package"; then
  # A dependency is missing from the minimal system: fetch it.
  chroot_apt_get update
  chroot_apt_get install "$package" || { tail -20 "$log" >&2; fail "apt-get install failed"; }
fi

# Linked against the system's nettle, not a copy of it.
# (grep reads a here-string, not a pipe: grep -q stops at the first match, and
# readelf, still writing, would die of SIGPIPE, which pipefail counts.)
links_nettle() { grep -q 'NEEDED.*libnettle\.so' <<<"$(readelf -d "$1")"; }
links_nettle "$chroot_dir/usr/bin/quorvel-password-generator" ||
  fail "the generator is not linked against the shared nettle"

expected='{"username":"u","password":{"type":"pbkdf2","hash":"sha-256","key":"4849d146dc4625a0488ec63f91bc8850","iterations":4096}}'
out=$(in_chroot quorvel-password-generator -user u -salt 0 -key 16 pw) || fail "the generator failed"
[ "$out" = "$expected" ] || fail "the generator wrote: $out"
out=$(in_chroot quorvel-password-generator -hash bcrypt -cost 4 pw) || fail "the generator failed with bcrypt"
[[ $out =~ ^\{\"type\":\"bcrypt\",\"key\":\"\$2a\$04\$[./A-Za-z0-9]{53}\"\}$ ]] || fail "bcrypt entry: $out"
in_chroot quorvel-password-generator -user >/dev/null 2>&1 && fail "a missing value was accepted"
if [ -e "$chroot_dir/usr/bin/quorvel-password-verifier" ]; then
  links_nettle "$chroot_dir/usr/bin/quorvel-password-verifier" ||
    fail "the verifier is not linked against the shared nettle"
  entry=$(in_chroot quorvel-password-generator -user u -iterations 3 'pass word') || fail "the generator failed"
  answer=$(printf 'pass word\n' | in_chroot quorvel-password-verifier -user u "$entry" 2>&1) ||
    fail "the verifier refused the right password: $answer"
  [ "$answer" = "Password matches" ] || fail "the verifier said: $answer"
  status=0
  answer=$(printf 'pass wore\n' | in_chroot quorvel-password-verifier -user u "$entry" 2>&1) || status=$?
  [ "$status" -eq 1 ] && [ "$answer" = "Password does not match" ] ||
    fail "the verifier on a wrong password: status $status, $answer"
  [ -f "$chroot_dir/usr/share/man/man1/quorvel-password-verifier.1.gz" ] || fail "no manual page for the verifier"
  in_chroot bash -c '. /usr/share/bash-completion/completions/quorvel-password-verifier && complete -p quorvel-password-verifier' >/dev/null ||
    fail "the verifier's completion does not load"
fi
[ -f "$chroot_dir/usr/share/man/man1/quorvel-password-generator.1.gz" ] || fail "no manual page"
in_chroot bash -c '. /usr/share/bash-completion/completions/quorvel-password-generator && complete -p quorvel-password-generator' >/dev/null ||
  fail "the completion does not load"

chroot_apt_get remove --purge "$name" || { tail -20 "$log" >&2; fail "apt-get remove failed"; }
status=$(in_chroot dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = "not-installed" ] || fail "after purging, dpkg says: $status"
rm -f "$chroot_dir$package"
snapshot >"$root/build/package-test/after"
diff "$root/build/package-test/before" "$root/build/package-test/after" >&2 || fail "the purge left files behind (above)"
echo "package test: $(basename "$deb") installed, ran and purged cleanly in $suite; ${SECONDS}s in all"
