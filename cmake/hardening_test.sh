#!/usr/bin/env bash
# Checks that a build is hardened: every source of the targets named (the
# programs' own code) compiled with the stack protector, _FORTIFY_SOURCE,
# stack-clash protection, CET's branch markers on x86-64 and as position
# independent code, and every program in a folder position independent
# with a stack that does not execute. The static programs named ('*': all)
# must be static: -static-pie, or -static (type EXEC) where the toolchain
# has no rcrt1.o to link the first.
#   hardening_test.sh FOLDER compile_commands.json TARGET,... COMPILER OBJDUMP [STATIC_PROGRAM...]
# What is expected follows from the compiler's target, not from what the
# build decided. The compile commands are read, not the programs' symbols:
# a static C library brings its own __stack_chk_fail and _chk functions.
set -euo pipefail
folder=$1 commands=$2 compiler=$4 objdump=$5
IFS=, read -r -a targets <<<"$3"
shift 5
static_programs=("$@")
failed=0
fail() {
  echo "$*" >&2
  failed=1
}

triple=$("$compiler" -dumpmachine)
windows=0
[[ $triple == *mingw32* || $triple == *windows* ]] && windows=1
# The level glibc's headers take for _FORTIFY_SOURCE=3 with this compiler:
# 3 from glibc 2.34 with g++ 12 or clang 9, else 2 (and 2 without glibc).
fortify_level=2
taken=$(echo '#include <cstdio>' |
  "$compiler" -x c++ -O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -dM -E - 2>/dev/null |
  sed -n 's/^#define __USE_FORTIFY_LEVEL \([0-9]*\)$/\1/p' || true)
[ "$taken" = 3 ] && fortify_level=3

# last_of PATTERN WORD...: the last word matching the extended pattern.
last_of() {
  local pattern=$1 word last=""
  shift
  for word in "$@"; do
    [[ $word =~ $pattern ]] && last=$word
  done
  echo "$last"
}

checked=0
while IFS= read -r line; do
  [[ $line =~ ^\ *\"command\":\ \"(.*)\",?$ ]] || continue
  command=${BASH_REMATCH[1]}
  read -r -a words <<<"$command"
  file=${words[-1]}
  [[ $file =~ \.(cc|cpp|cxx)$ ]] || continue
  # (each object lies in its target's folder, CMakeFiles/TARGET.dir)
  product=0
  for target in "${targets[@]}"; do
    [[ $command == *" -o CMakeFiles/$target.dir/"* ]] && product=1
  done
  [ "$product" -eq 1 ] || continue
  checked=$((checked + 1))
  problems=()
  [[ $(last_of '^-f(no-)?stack-protector' "${words[@]}") =~ ^-fstack-protector-(strong|all)$ ]] ||
    problems+=(-fstack-protector-strong)
  if [ "$windows" -eq 0 ]; then
    [ "$(last_of '^-f(no-)?stack-clash-protection$' "${words[@]}")" = -fstack-clash-protection ] ||
      problems+=(-fstack-clash-protection)
    [[ $(last_of '^-f(no-)?(pie|PIE|pic|PIC)$' "${words[@]}") =~ ^-f(pie|PIE|pic|PIC)$ ]] || problems+=(-fPIE)
    if [[ $triple == x86_64* ]]; then
      [[ $(last_of '^-f(no-)?cf-protection' "${words[@]}") =~ ^-fcf-protection(=full)?$ ]] ||
        problems+=(-fcf-protection)
    fi
  fi
  # Left out of the sanitizers' builds, and of builds without optimization.
  optimization=$(last_of '^-O' "${words[@]}")
  if [[ $command != *-fsanitize=* && -n $optimization && $optimization != -O0 ]]; then
    fortify=()
    for word in "${words[@]}"; do
      [[ $word =~ ^-[DU]_FORTIFY_SOURCE ]] && fortify+=("$word")
    done
    [ "${#fortify[@]}" -ge 2 ] && [ "${fortify[-2]}" = -U_FORTIFY_SOURCE ] &&
      [ "${fortify[-1]}" = "-D_FORTIFY_SOURCE=$fortify_level" ] ||
      problems+=("-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=$fortify_level")
  fi
  [ "${#problems[@]}" -eq 0 ] || fail "compiled without ${problems[*]}: $file"
done <"$commands"
# The programs' own sources must be among them.
for main in quorvel-password-generator.cc quorvel-password-verifier.cc; do
  grep -q "\"file\": \".*/$main\"" "$commands" || fail "not among the compile commands: $main"
done

# Position independent, the stack not executable.
programs=0
for program in "$folder"/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program" .exe)
  static=0
  for static_program in "${static_programs[@]}"; do
    [[ $static_program = '*' || $name = "$static_program" ]] && static=1
  done
  case $(head -c 4 "$program" | od -An -tx1 | tr -d ' \n') in
    7f454c46)
      programs=$((programs + 1))
      type=$(readelf --file-header --wide "$program" | sed -n 's/^ *Type: *\([A-Z]*\) .*/\1/p')
      headers=$(readelf --program-headers --wide "$program")
      expected=DYN
      if [ "$static" -eq 1 ]; then
        [[ $headers == *" INTERP "* ]] && fail "not static: $program"
        # (gcc names a file it cannot find without a folder)
        [ "$("$compiler" -print-file-name=rcrt1.o)" = rcrt1.o ] && expected=EXEC
      fi
      [ "$type" = "$expected" ] || fail "type $type, not $expected: $program"
      stack=$(sed -n 's/^ *GNU_STACK .* \([RWE ]\{3\}\) 0x[0-9a-f]*$/\1/p' <<<"$headers")
      [ -n "$stack" ] && [[ $stack != *E* ]] || fail "executable stack (GNU_STACK '${stack:-none}'): $program"
      ;;
    4d5a*)
      programs=$((programs + 1))
      header=$("$objdump" -p "$program")
      for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
        grep -Eq "^[[:space:]]+$flag$" <<<"$header" || fail "without $flag: $program"
      done
      "$objdump" -h "$program" | grep -q ' \.reloc ' || fail "no relocations to move it with: $program"
      ;;
  esac
done
[ "$programs" -gt 0 ] || fail "no program in $folder"
echo "$checked compile commands and $programs programs checked"
exit "$failed"
