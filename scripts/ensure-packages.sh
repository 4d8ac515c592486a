# Sourced by run.sh, test.sh and the scripts here: installs the Debian or
# Ubuntu packages that are missing, with apt-get, as root or through sudo,
# and only when some are.

# The first script of a run (.ci/run, test.sh, ...) names the session; the
# scripts it starts inherit the name. apt_update_once writes it, with a
# checksum of the apt sources, into a stamp, so that a run updates apt's lists
# once however many of its scripts install something; a source entry added
# since the update makes the next call update again.
export QPG_APT_SESSION="${QPG_APT_SESSION:-$$.$(date +%s%N)}"
QPG_APT_STAMP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/apt-update.stamp"

# Runs a command as root: directly when root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "Not root and no sudo: cannot run $*" >&2
    return 1
  fi
}

# apt-get as root (through env: sudo would drop a variable set before it),
# one call at a time: scripts that run side by side take turns, where apt's
# own lock would make the second one fail instead of waiting.
apt_get() {
  if ! command -v flock >/dev/null; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@"
    return
  fi
  (flock 9 && as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@") 9>>"${TMPDIR:-/tmp}/quorvel-apt-$(id -u).lock"
}

apt_sources_checksum() {
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null | cksum
}

apt_update_once() {
  local stamp="$QPG_APT_SESSION $(apt_sources_checksum)"
  if [ -f "$QPG_APT_STAMP" ] && [ "$(cat "$QPG_APT_STAMP")" = "$stamp" ]; then
    return 0
  fi
  apt_get update -q >&2
  mkdir -p "$(dirname "$QPG_APT_STAMP")"
  echo "$stamp" >"$QPG_APT_STAMP"
}

# Under the callers' pipefail a reader that stops early (grep -q, head) makes
# the writer's SIGPIPE the pipeline's status: the checks here compare whole
# outputs instead.
is_installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == *"install ok installed"* ]]
}

# Whether apt could install the package (after apt_update_once).
has_candidate() {
  local candidate
  candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
  [ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}

# Whether apt has lists of packages to install from (a container image has
# none until apt-get update).
has_apt_lists() {
  compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null
}

# For a user who is neither root nor has sudo: what is missing, and the
# command that installs it, to paste into a root shell.
tell_root_command() {
  local what=$1
  shift
  local command
  printf -v command ' %q' "$@"
  command="apt-get$command"
  has_apt_lists || command="apt-get update && $command"
  printf '%s; install them as root, or install sudo. As root:\n  %s\n' "$what" "$command" >&2
}

ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    is_installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    tell_root_command "Missing packages: ${missing[*]}" install --no-install-recommends "${missing[@]}"
    return 1
  fi
  echo "Installing: ${missing[*]}" >&2
  apt_update_once
  apt_get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# Installs what the source package in DIR asks for to be built (its
# Build-Depends, build-essential included), letting apt read DIR/debian/control,
# so that the list has that one home; the build profiles in
# DEB_BUILD_PROFILES (nocheck: without the tests' packages) apply.
ensure_build_depends() {
  local profiles=()
  [ -z "${DEB_BUILD_PROFILES:-}" ] || profiles=(-P "$(echo "$DEB_BUILD_PROFILES" | tr -s ' ' ',')")
  (cd "$1" && dpkg-checkbuilddeps) >/dev/null 2>&1 && return 0
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    tell_root_command "Missing build dependencies of $1/debian/control" \
      build-dep --no-install-recommends "${profiles[@]}" "$1"
    return 1
  fi
  echo "Installing the build dependencies of $1/debian/control" >&2
  apt_update_once
  apt_get build-dep -y -q --no-install-recommends "${profiles[@]}" "$1" >&2
}

# Those of the packages that are missing and that apt's lists, as they are,
# have for this release.
installable_packages() {
  local package
  for package in "$@"; do
    is_installed "$package" || ! has_candidate "$package" || echo "$package"
  done
}

# Installs those of the packages that this release has; the others are left
# out, for the caller to do without them. apt's lists answer that as they
# are; only a machine that has none yet (a container image) updates first.
ensure_available_packages() {
  local wanted=()
  local package
  for package in "$@"; do
    is_installed "$package" || has_apt_lists || apt_update_once
  done
  mapfile -t wanted < <(installable_packages "$@")
  [ ${#wanted[@]} -eq 0 ] || ensure_packages "${wanted[@]}"
}

# Installs the compiler-rt of the clang at CLANG (the sanitizers' runtimes
# and libFuzzer), which apt leaves out with --no-install-recommends.
# Releases before the split of compiler-rt keep it in libclang-common.
ensure_clang_runtime() {
  local major
  major=$("$1" -dumpversion | cut -d. -f1)
  ensure_available_packages "libclang-rt-$major-dev"
  is_installed "libclang-rt-$major-dev" || ensure_packages "libclang-common-$major-dev"
}

# Makes apt-get source find the package: adds source entries for the archive
# this machine installs from (so that the source matches its binaries), next
# to each entry file and never over another, and updates apt's lists.
ensure_deb_src() {
  grep -q "^Package: $1\$" <<<"$(apt-cache showsrc "$1" 2>/dev/null)" && return 0
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      as_root tee /etc/apt/sources.list.d/quorvel-deb-src.list >/dev/null
  fi
  local file
  for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/ubuntu.sources; do
    [ -f "$file" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$file" |
      as_root tee "/etc/apt/sources.list.d/quorvel-deb-src-$(basename "$file")" >/dev/null
  done
  apt_update_once
}

# Jobs for each build: CMake's own variable when set, else one per core.
BUILD_JOBS=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# What every build needs.
BUILD_PACKAGES=(cmake g++ make pkg-config nettle-dev)
# What the tests need besides: GoogleTest, an independent JSON parser, the
# tools that check the manual page, and strace, which injects failures into
# the terminal's system calls.
TEST_PACKAGES=(libgtest-dev nlohmann-json3-dev mandoc groff-base man-db bsdextrautils git strace)
# What scripts/check-format.sh formats with, where the release has it.
FORMAT_PACKAGES=(clang-format-14)
# What scripts/make-deb.sh needs before it reads debian/control, whose
# Build-Depends it installs with ensure_build_depends.
DEB_PACKAGES=(dpkg-dev git lintian)
