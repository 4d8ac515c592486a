#!/usr/bin/env bash
# Runs the cmd.exe examples of the Windows README.txt with cmd under Wine and
# compares what they print with what the README shows under each: an example
# is a line "  > command" and the indented lines after it. The generator's
# keys and salts are random and compared by their shape. Examples at the
# console (their output shows "Password:") and those with -stdin are left
# out.
#   windows_readme_test.sh README BIN WINE
set -euo pipefail
readme=$1
bin=$2
wine=$3
fail() { echo "windows readme: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
marker='::example-end'

commands=()
expected=()
current=-1
while IFS= read -r line; do
  if [[ $line == '  > '* ]]; then
    commands+=("${line#  > }")
    expected+=("")
    current=$((${#commands[@]} - 1))
  elif ((current >= 0)) && [[ $line == '  '* && $line != '  PS>'* ]]; then
    expected[current]+="${line#  }"$'\n'
  else
    current=-1
  fi
done <"$readme"

kept=()
for i in "${!commands[@]}"; do
  [[ ${expected[i]} == *'Password:'* || ${commands[i]} == *-stdin* ]] || kept+=("$i")
done
[ "${#kept[@]}" -gt 0 ] || fail "no examples in $readme"
{
  printf '@echo off\r\n'
  for i in "${kept[@]}"; do
    printf '%s\r\necho %s\r\n' "${commands[i]}" "$marker"
  done
} >"$work/examples.cmd"

# cmd's own status is that of the last example, which the output shows.
(cd "$bin" && "$wine" cmd /c "$(winepath -w "$work/examples.cmd")") </dev/null >"$work/output" 2>&1 || true
output=$(tr -d '\r' <"$work/output")$'\n'
shape() { sed -E 's/"key":"[0-9a-f]{64}","salt":"[0-9a-f]{16}"/"key":KEY,"salt":SALT/; s/\$2a\$10\$[./A-Za-z0-9]{53}/BCRYPT/'; }
for i in "${kept[@]}"; do
  got=${output%%"$marker"$'\n'*}
  [ "$got" != "$output" ] || fail "no output for: ${commands[i]}"
  output=${output#*"$marker"$'\n'}
  [ "$(shape <<<"$got")" = "$(shape <<<"${expected[i]}")" ] ||
    fail "${commands[i]}"$'\n'"printed:"$'\n'"$got"$'\n'"the README shows:"$'\n'"${expected[i]}"
done
