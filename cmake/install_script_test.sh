#!/usr/bin/env bash
# scripts/install.sh and scripts/uninstall.sh on a build folder: the install
# puts the programs, pages and completion under a prefix that already holds
# something of its own, the installed programs work, and the uninstall
# leaves the prefix exactly as it was.
#   install_script_test.sh SOURCE_DIR BUILD_DIR WORK
set -euo pipefail
source_dir=$1
export QPG_PROGRAM_BUILD=$2
work=$3
fail() { echo "install script: $*" >&2; exit 1; }
rm -rf "$work"
prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/share/man"
echo mine >"$prefix/share/man/keep"
listing() { (cd "$prefix" && find . | LC_ALL=C sort && cat share/man/keep); }
before=$(listing)

"$source_dir/scripts/install.sh" "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install.sh failed"; }
for file in bin/quorvel-password-generator bin/quorvel-password-verifier share/man/man1/quorvel-password-generator.1 \
  share/man/man1/quorvel-password-verifier.1 share/bash-completion/completions/quorvel-password-generator \
  share/bash-completion/completions/quorvel-password-verifier; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done
entry=$("$prefix/bin/quorvel-password-generator" -user u -iterations 1 'pw') || fail "the installed generator failed"
answer=$(printf 'pw\n' | "$prefix/bin/quorvel-password-verifier" -user u "$entry" 2>&1) || fail "the installed verifier: $answer"
[ "$answer" = "Password matches" ] || fail "the installed verifier said: $answer"

"$source_dir/scripts/uninstall.sh" >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log" >&2; fail "uninstall.sh failed"; }
after=$(listing)
[ "$before" = "$after" ] || fail "the uninstall left the prefix changed: $(diff <(echo "$before") <(echo "$after"))"
[ ! -e "$QPG_PROGRAM_BUILD/install_manifest.txt" ] || fail "the manifest is still there"
status=0
"$source_dir/scripts/uninstall.sh" 2>"$work/again.log" || status=$?
[ "$status" -eq 1 ] && [ "$(cat "$work/again.log")" = "uninstall: nothing to remove: no $QPG_PROGRAM_BUILD/install_manifest.txt (scripts/install.sh writes it)" ] ||
  fail "a second uninstall: status $status, $(cat "$work/again.log")"
rm -rf "$work"
