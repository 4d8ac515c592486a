# Sourced by the scripts that test in fresh minimal Debian chroots: makes
# them, mounts what programs need inside, and takes them down. Needs root.
# A finished debootstrap of a suite is kept as a tarball in
# $QPG_CHROOT_CACHE (default /var/cache/quorvel-password-generator) and
# reused when present; MIRROR (default: the machine's own Debian mirror)
# chooses what debootstrap fetches.

if [ -z "${MIRROR:-}" ]; then
  MIRROR=$(sed -n 's/^URIs: *\([^ ]*debian\)\/*$/\1/p; s/^deb \(http[^ ]*debian\)\/* .*/\1/p' \
    /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list 2>/dev/null | head -1 || true)
  MIRROR=${MIRROR:-http://deb.debian.org/debian}
fi

# fresh_chroot SUITE DIR LOG: a minimal system of SUITE in DIR, from the
# cache, debootstrap's output in LOG. Returns 1 when it cannot be made.
fresh_chroot() {
  local suite=$1 dir=$2 log=$3
  local cache
  cache=${QPG_CHROOT_CACHE:-/var/cache/quorvel-password-generator}/debootstrap-$suite-minbase-$(dpkg --print-architecture).tar.gz
  mkdir -p "$dir"
  if [ ! -f "$cache" ]; then
    local base="$dir.debootstrap"
    rm -rf --one-file-system "$base"
    if ! timeout 900 debootstrap --variant=minbase "$suite" "$base" "$MIRROR" >"$log" 2>&1; then
      rm -rf --one-file-system "$base"
      return 1
    fi
    # (another script may be making the same tarball beside this one)
    mkdir -p "$(dirname "$cache")"
    timeout 300 tar -czf "$cache.$$" -C "$base" --numeric-owner . || return 1
    mv "$cache.$$" "$cache"
    rm -rf --one-file-system "$base"
  fi
  timeout 300 tar -xzf "$cache" -C "$dir" --numeric-owner
}

# mount_system DIR: /proc, /dev and /dev/pts, and the machine's name server.
mount_system() {
  mount -t proc proc "$1/proc"
  mount --bind /dev "$1/dev"
  mount --bind /dev/pts "$1/dev/pts"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
}

# unmount_all DIR: what mount_system mounted, innermost first.
unmount_all() {
  local point
  for point in dev/pts dev proc; do
    if mountpoint -q "$1/$point" 2>/dev/null; then umount "$1/$point" || umount -l "$1/$point"; fi
  done
}

# remove_chroot DIR: never into a file system still mounted there.
remove_chroot() {
  [ -d "$1" ] || return 0
  unmount_all "$1"
  rm -rf --one-file-system "$1"
}
