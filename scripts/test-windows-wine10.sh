#!/usr/bin/env bash
# Runs the two programs of the Windows release zip under Wine 10 in a fresh
# Debian 13 (trixie) chroot, with Wine's own bcryptprimitives.dll and no DLL
# override, so that every salt comes from the system's ProcessPrng, and
# checks each entry on this side with Python's hashlib and bcrypt. Needs
# root (debootstrap, chroot, mount).
#   scripts/test-windows-wine10.sh [--require] [ZIP]
# Without ZIP, scripts/make-archives.sh makes one in build/wine10/archives.
# Where the chroot or Wine 10 cannot be had (not root, no way to Debian's
# archive), it prints "wine10 test: SKIPPED: ..." and exits 0; with
# --require, as CI runs it, that is a failure. The chroot comes from
# scripts/fresh-chroot.sh (QPG_CHROOT_CACHE, MIRROR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
require=0
if [ "${1:-}" = "--require" ]; then
  require=1
  shift
fi
zip=${1:-}
fail() { echo "wine10 test: $*" >&2; exit 1; }
skip() {
  [ "$require" -eq 0 ] || fail "cannot run, and --require was given: $*"
  echo "wine10 test: SKIPPED: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "needs root, for debootstrap and chroot"
source "$root/scripts/ensure-packages.sh"
source "$root/scripts/fresh-chroot.sh"
ensure_packages debootstrap debian-archive-keyring unzip python3 python3-bcrypt ||
  skip "the packages it needs here cannot be installed"

suite=trixie
work="$root/build/wine10"
chroot_dir="$work/root"
prefix=/tmp/wineprefix
release=/tmp/release

# end_processes DIR: every process whose root is DIR (Wine's server and
# services), so that its mounts can go.
end_processes() {
  local dir pid pids=()
  dir=$(realpath "$1")
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$dir" ] && pids+=("${pid#/proc/}")
  done
  [ ${#pids[@]} -eq 0 ] && return 0
  kill "${pids[@]}" 2>/dev/null || true
  sleep 1
  kill -KILL "${pids[@]}" 2>/dev/null || true
}
cleanup() {
  [ -d "$chroot_dir" ] || return 0
  end_processes "$chroot_dir"
  remove_chroot "$chroot_dir"
}
cleanup
rm -rf "$work/logs"
mkdir -p "$work/logs"
trap cleanup EXIT

if [ -z "$zip" ]; then
  "$root/scripts/make-archives.sh" "$work/archives" >/dev/null
  zip=$(compgen -G "$work/archives/*-windows-x86_64.zip" | sed -n 1p || true)
fi
[ -f "$zip" ] || fail "no release zip: ${zip:-none made}"

started=$SECONDS
fresh_chroot "$suite" "$chroot_dir" "$work/logs/debootstrap.log" ||
  skip "no fresh $suite chroot from $MIRROR (build/wine10/logs/debootstrap.log)"
mount_system "$chroot_dir"

in_chroot() {
  timeout 300 chroot "$chroot_dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
apt_log=$work/logs/apt.log
chroot_apt_get() { in_chroot apt-get -y -q "$@" >>"$apt_log" 2>&1; }
# Only what runs 64-bit programs: wine and wine64, without recommends.
if ! chroot_apt_get install --no-install-recommends wine wine64; then
  # The cached system's package lists are out of date: fetch them.
  chroot_apt_get update && chroot_apt_get install --no-install-recommends wine wine64 ||
    skip "Wine cannot be installed in $suite from $MIRROR (build/wine10/logs/apt.log)"
fi
wine_version=$(in_chroot wine --version 2>/dev/null)  # (and a hint about 32-bit Wine)
[[ $wine_version == wine-10.* ]] || skip "$suite's Wine is $wine_version, not 10"
echo "wine10 test: $wine_version in a fresh $suite chroot after $((SECONDS - started))s" >&2

# Headless, in a prefix in the chroot's /tmp, with no WINEDLLOVERRIDES.
in_wine() { in_chroot WINEPREFIX="$prefix" WINEDEBUG=-all "$@"; }
# One persistent wineserver: without it, Wine's services inherit the
# programs' pipes and every captured run waits on them. The first program of
# a new server gets Wine 10's "error: XDG_RUNTIME_DIR is invalid or not set
# in the environment." on its standard error: wineboot takes it.
boot_log=$work/logs/wineboot.log
mkdir -p "$chroot_dir$prefix"
{ in_wine wineserver -p && in_wine wineboot -i; } </dev/null >"$boot_log" 2>&1 ||
  { cat "$boot_log" >&2; fail "Wine's first boot failed"; }
grep -q 'Wine builtin DLL' "$chroot_dir$prefix/drive_c/windows/system32/bcryptprimitives.dll" ||
  fail "the prefix's bcryptprimitives.dll is not Wine's own"

mkdir -p "$chroot_dir$release"
unzip -q "$zip" -d "$chroot_dir$release"
folder=$(cd "$chroot_dir$release" && compgen -G '*-windows-x86_64' | sed -n 1p || true)
[ -n "$folder" ] || fail "$zip holds no *-windows-x86_64 folder"
[ -z "$(find "$chroot_dir$release" -iname '*.dll')" ] || fail "$zip brings a DLL of its own"
generator="$release/$folder/quorvel-password-generator.exe"
verifier="$release/$folder/quorvel-password-verifier.exe"

# Each entry is a line of $entries for the check below: the algorithm, the
# user name and the password in hex, and the entry.
entries=$work/logs/entries
: >"$entries"
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
# generate HASH USER PASSWORDS_FILE|- ARGUMENT...: the generator with -hash
# HASH (and -user USER), the passwords as ARGUMENTs, or with -stdin from
# PASSWORDS_FILE; one entry a password, in order, and nothing else.
generate() {
  local hash=$1 user=$2 input=$3
  shift 3
  local options=(-hash "$hash") passwords=("$@") status=0
  [ -z "$user" ] || options+=(-user "$user")
  if [ "$input" = - ]; then
    in_wine wine "$generator" "${options[@]}" "${passwords[@]}" </dev/null >"$work/logs/out" 2>"$work/logs/err" || status=$?
  else
    options+=(-stdin)
    mapfile -t passwords < <(tr -d '\r' <"$input")
    in_wine wine "$generator" "${options[@]}" <"$input" >"$work/logs/out" 2>"$work/logs/err" || status=$?
  fi
  local run="the generator ${options[*]}"
  [ "$status" -eq 0 ] || fail "$run: status $status: $(cat "$work/logs/err")"
  [ ! -s "$work/logs/err" ] || fail "$run wrote to standard error: $(cat "$work/logs/err")"
  local lines=()
  mapfile -t lines <"$work/logs/out"
  [ "${#lines[@]}" -eq "${#passwords[@]}" ] || fail "$run: ${#lines[@]} lines for ${#passwords[@]} passwords"
  ! grep -q $'\r' "$work/logs/out" || fail "$run wrote a carriage return"
  local i
  for i in "${!lines[@]}"; do
    printf '%s\t%s\t%s\t%s\n' "$hash" "$(hex "$user")" "$(hex "${passwords[i]}")" "${lines[i]}" >>"$entries"
  done
}

passwords=('correct horse battery staple' 'hunter2')
utf8_password='pässwörd ☃ 密码'
printf '%s\r\n' "${passwords[@]}" "$utf8_password" >"$chroot_dir/tmp/passwords.txt"
for hash in pbkdf2 bcrypt; do
  for user in '' alice; do
    generate "$hash" "$user" - "${passwords[@]}"
    generate "$hash" "$user" "$chroot_dir/tmp/passwords.txt"
  done
  generate "$hash" jörg - "$utf8_password"
done
# The same run twice: the salts must differ all the same.
generate pbkdf2 '' - "${passwords[0]}"
generate pbkdf2 '' - "${passwords[0]}"

# Every entry as the members it must have, its key derived again by hashlib
# or checked by bcrypt from the password's UTF-8 bytes, and no salt twice.
/usr/bin/python3 - "$entries" <<'EOF'
import bcrypt, collections, hashlib, json, re, sys

failures, salts, count = [], collections.Counter(), 0
for line in open(sys.argv[1], encoding="utf-8"):
    algorithm, user, password, text = line.rstrip("\n").split("\t")
    user, password = bytes.fromhex(user).decode(), bytes.fromhex(password)
    entry = json.loads(text)
    if json.dumps(entry, separators=(",", ":"), ensure_ascii=False) != text:
        failures.append(f"not one compact JSON object: {text}")
        continue
    if user:
        if list(entry) != ["username", "password"] or entry["username"] != user:
            failures.append(f"not a client entry for {user}: {text}")
            continue
        entry = entry["password"]
    if algorithm == "pbkdf2":
        names = ["type", "hash", "key", "salt", "iterations"]
        if (list(entry) != names or entry["type"] != "pbkdf2" or entry["hash"] != "sha-256"
                or not re.fullmatch("[0-9a-f]{64}", entry["key"]) or not re.fullmatch("[0-9a-f]{16}", entry["salt"])
                or type(entry["iterations"]) is not int or entry["iterations"] != 4096):
            failures.append(f"not a default PBKDF2 entry: {text}")
            continue
        key = hashlib.pbkdf2_hmac("sha256", password, bytes.fromhex(entry["salt"]), 4096, 32).hex()
        if key != entry["key"]:
            failures.append(f"hashlib derives {key} for {password!r}: {text}")
        salts["pbkdf2 " + entry["salt"]] += 1
    else:
        if (list(entry) != ["type", "key"] or entry["type"] != "bcrypt"
                or not re.fullmatch(r"\$2a\$10\$[./A-Za-z0-9]{53}", entry["key"])):
            failures.append(f"not a cost 10 bcrypt entry: {text}")
            continue
        if not bcrypt.checkpw(password, entry["key"].encode()):
            failures.append(f"bcrypt does not match {password!r}: {text}")
        salts["bcrypt " + entry["key"][7:29]] += 1
    count += 1
failures += [f"the {salt} salt in {times} entries" for salt, times in salts.items() if times > 1]
for failure in failures:
    print("wine10 test:", failure, file=sys.stderr)
if failures or count == 0:
    sys.exit(1)
print(f"wine10 test: {count} entries checked by hashlib and bcrypt, no salt twice", file=sys.stderr)
EOF

# verify ENTRY PASSWORD STATUS ANSWER [-user USER]: the verifier exe with the
# password as a CR LF line on standard input.
verify() {
  local entry=$1 password=$2 expected_status=$3 expected=$4
  shift 4
  local status=0 answer
  answer=$(printf '%s\r\n' "$password" | in_wine wine "$verifier" "$@" "$entry" 2>&1) || status=$?
  [ "$status" -eq "$expected_status" ] && [ "$answer" = "$expected" ] ||
    fail "the verifier $* on $entry: status $status, $answer"
}
# (the first PBKDF2 client entry, the first bcrypt entry, and the last one
# of each algorithm, for the password beyond ASCII)
pbkdf2_client=$(awk -F'\t' '$1 == "pbkdf2" && $2 != "" { print $4; exit }' "$entries")
bcrypt_plain=$(awk -F'\t' '$1 == "bcrypt" && $2 == "" { print $4; exit }' "$entries")
utf8_pbkdf2=$(awk -F'\t' -v user="$(hex jörg)" '$1 == "pbkdf2" && $2 == user { print $4 }' "$entries")
utf8_bcrypt=$(awk -F'\t' -v user="$(hex jörg)" '$1 == "bcrypt" && $2 == user { print $4 }' "$entries")
for entry in "$pbkdf2_client" "$utf8_pbkdf2" "$bcrypt_plain" "$utf8_bcrypt"; do
  case $entry in
    *'"username":"alice"'*) password=${passwords[0]} user=(-user alice) ;;
    *'"username":"jörg"'*) password=$utf8_password user=(-user jörg) ;;
    *) password=${passwords[0]} user=() ;;
  esac
  verify "$entry" "$password" 0 "Password matches" "${user[@]}"
  verify "$entry" "${password}x" 1 "Password does not match" "${user[@]}"
done

echo "wine10 test: $(basename "$zip") under $wine_version with its own ProcessPrng: every entry checked; ${SECONDS}s in all"
