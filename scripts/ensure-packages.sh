# Sourced by run.sh and test.sh: installs the Debian packages that are
# missing, with apt-get, as root or through sudo, and only when some are.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing packages: ${missing[*]}; install them as root, or install sudo." >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# What every build needs.
BUILD_PACKAGES=(cmake g++ make pkg-config nettle-dev nlohmann-json3-dev)
# What the tests need besides: GoogleTest, an independent JSON parser, and
# the tools that check the manual page and the formatting.
TEST_PACKAGES=(libgtest-dev nlohmann-json3-dev mandoc groff-base man-db bsdextrautils clang-format-14 git)
# What the Debian package's build and check need (scripts/make-deb.sh).
DEB_PACKAGES=(debhelper dpkg-dev lintian)
