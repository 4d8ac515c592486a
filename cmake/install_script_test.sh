#!/usr/bin/env bash
# scripts/install.sh and scripts/uninstall.sh on a build folder. Each case
# installs into a prefix inside a folder of its own, checks that the
# installed programs work, runs the uninstall from another folder, and then
# finds the case's folder exactly as the case expects it: as it was before
# the install, or holding only what the user added.
#   install_script_test.sh SOURCE_DIR BUILD_DIR WORK
set -euo pipefail
source_dir=$1
export QPG_PROGRAM_BUILD=$2
work=$3
fail() { echo "install script: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/elsewhere"

# listing DIR: every path under DIR, then a checksum of each file's bytes.
listing() { (cd "$1" && find . | LC_ALL=C sort && find . -type f -exec cksum {} + | LC_ALL=C sort -k3); }

# install FOLDER PREFIX: install.sh PREFIX, run in FOLDER; the programs are
# there afterwards, and they work.
install() {
  (cd "$1" && "$source_dir/scripts/install.sh" "$2") >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "install.sh $2 failed"; }
  local prefix
  prefix=$(cd "$1" && cd "$2" && pwd)
  for file in bin/quorvel-password-generator bin/quorvel-password-verifier share/man/man1/quorvel-password-generator.1 \
    share/man/man1/quorvel-password-verifier.1 share/bash-completion/completions/quorvel-password-generator \
    share/bash-completion/completions/quorvel-password-verifier; do
    [ -e "$prefix/$file" ] || fail "install.sh $2: not installed: $file"
  done
  local entry answer
  entry=$("$prefix/bin/quorvel-password-generator" -user u -iterations 1 'pw') || fail "the installed generator failed"
  answer=$(printf 'pw\n' | "$prefix/bin/quorvel-password-verifier" -user u "$entry" 2>&1) ||
    fail "the installed verifier: $answer"
  [ "$answer" = "Password matches" ] || fail "the installed verifier said: $answer"
}

uninstall() {
  (cd "$work/elsewhere" && "$source_dir/scripts/uninstall.sh") >"$work/uninstall.log" 2>&1 ||
    { cat "$work/uninstall.log" >&2; fail "uninstall.sh failed"; }
}

# expect CASE FOLDER EXPECTED: FOLDER looks as EXPECTED does.
expect() {
  local got wanted
  got=$(listing "$2")
  wanted=$(listing "$3")
  [ "$got" = "$wanted" ] || fail "$1: after the uninstall: $(diff <(echo "$wanted") <(echo "$got"))"
}

# Each case is a function that works in an empty folder, D, and names the
# folder that D must then look like, by default a copy of D taken before its
# first install.
prefix_with_files_of_its_own() {
  mkdir -p "$D/prefix/bin" "$D/prefix/share/man"
  echo mine >"$D/prefix/share/man/keep"
  snapshot
  install "$D" "$D/prefix"
}
prefix_with_missing_parents() {
  snapshot
  install "$D" "$D/new/prefix"
}
relative_prefix() {
  snapshot
  install "$D" new/prefix
}
second_install_into_the_same_prefix() {
  snapshot
  install "$D" "$D/new/prefix"
  install "$D" "$D/new/prefix"
}
second_install_into_another_prefix() {
  snapshot
  install "$D" "$D/one/prefix"
  install "$D" "$D/two/prefix"
}
users_file_in_a_folder_the_install_made() {
  mkdir -p "$expected/new/prefix/share/man/man1"
  echo mine >"$expected/new/prefix/share/man/man1/notes"
  install "$D" "$D/new/prefix"
  echo mine >"$D/new/prefix/share/man/man1/notes"
}
# What an earlier install.sh left: CMake's manifest as its record of files.
install_by_the_earlier_script() {
  mkdir -p "$D/prefix"
  snapshot
  install "$D" "$D/prefix"
  rm "$QPG_PROGRAM_BUILD/install_files.txt"
}
snapshot() { rmdir "$expected" && cp -a "$D" "$expected"; }

failed=()
for case in prefix_with_files_of_its_own prefix_with_missing_parents relative_prefix \
  second_install_into_the_same_prefix second_install_into_another_prefix users_file_in_a_folder_the_install_made install_by_the_earlier_script; do
  D=$work/$case/D
  expected=$work/$case/expected
  mkdir -p "$D" "$expected"
  # (a failing case ends its subshell, not the run)
  set +e
  (
    set -e
    "$case"
    uninstall
    expect "$case" "$D" "$expected"
  )
  status=$?
  set -e
  [ "$status" -eq 0 ] || failed+=("$case")
done
[ "${#failed[@]}" -eq 0 ] || fail "failed: ${failed[*]}"

status=0
"$source_dir/scripts/uninstall.sh" 2>"$work/again.log" || status=$?
[ "$status" -eq 1 ] && [ "$(cat "$work/again.log")" = "uninstall: nothing to remove: no $QPG_PROGRAM_BUILD/install_files.txt (scripts/install.sh writes it)" ] ||
  fail "a second uninstall: status $status, $(cat "$work/again.log")"
rm -rf "$work"
