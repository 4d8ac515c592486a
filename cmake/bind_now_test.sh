#!/usr/bin/env bash
# Checks that every dynamically linked program in a folder is bound at start
# (its dynamic section has BIND_NOW, or NOW among its FLAGS_1), so that the
# dynamic linker binds no function while a password is in use. Static
# programs have no dynamic section and nothing to bind.
#   bind_now_test.sh FOLDER
set -euo pipefail
folder=$1
dynamic=0
failed=0
for program in "$folder"/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  section=$(readelf --dynamic --wide "$program")
  [[ $section == *"There is no dynamic section"* ]] && continue
  dynamic=$((dynamic + 1))
  if ! grep -Eq '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +Flags:.* NOW( |$)' <<<"$section"; then
    echo "bound lazily: $program" >&2
    failed=1
  fi
done
echo "$dynamic dynamically linked programs checked"
exit "$failed"
