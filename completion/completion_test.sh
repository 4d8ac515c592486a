#!/usr/bin/env bash
# Drives the bash completion the way bash does: COMP_WORDS and COMP_CWORD
# set, the registered function called, COMPREPLY compared. Every option of
# each program's help is offered, as taking a value when the help gives it a
# placeholder.
#   completion_test.sh COMPLETION_FILE GENERATOR VERIFIER
set -uo pipefail
source "$1" || exit 1
generator=$2
verifier=$3
failures=0
fail() { echo "completion: $*" >&2; failures=$((failures + 1)); }

for command in quorvel-password-generator quorvel-password-verifier; do
  function=_${command//-/_}
  registered=$(complete -p "$command" 2>&1)
  [[ $registered == "complete -F $function $command" ]] || fail "registration of $command: $registered"
done

# What the completion asked of bash with compopt, which works only while
# bash itself completes; the last expect's requests.
compopt() { requested+=" $*"; }

# expect REPLIES WORD...: completing the last WORD (the one under the cursor)
# offers exactly REPLIES, separated by spaces.
expect() {
  requested=""
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=(leftover)
  local function
  function=$(complete -p "$1" | awk '{ print $3 }')
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local actual="${COMPREPLY[*]}"
  [[ $actual == "$expected" ]] || fail "[$*] (breaks '$COMP_WORDBREAKS'): offered '$actual', expected '$expected'"
}

g=quorvel-password-generator
v=quorvel-password-verifier

# The option list of a program's help: "  -name placeholder" lines, each
# followed by its usage line.
help_options() { "$1" -h 2>&1 >/dev/null | grep '^  -'; }
sorted() { tr -s ' ' '\n' | grep . | sort | tr '\n' ' '; }
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
for pair in "$g $generator" "$v $verifier"; do
  read -r command program <<<"$pair"
  options=$(help_options "$program")
  [ -n "$options" ] || fail "no option in the help of $program"
  names=$(sed 's/^  -\([^ ]*\).*/-\1/' <<<"$options" | tr '\n' ' ')
  COMP_WORDS=("$command" -)
  COMP_CWORD=1
  COMPREPLY=()
  "_${command//-/_}" "$command" - "$command"
  [[ $(printf '%s ' "${COMPREPLY[@]}" | sorted) == $(printf '%s' "$names -h -help" | sorted) ]] ||
    fail "$command offers '${COMPREPLY[*]}', its help lists '$names'"
  while read -r name placeholder; do
    if [ -n "$placeholder" ]; then
      expect "" "$command" "$name" -  # its value comes next
    else
      expect "$name" "$command" "$name" "$name"
    fi
  done <<<"$options"
done

all="-user -hash -iterations -cost -key -salt -jobs -stdin -version -h -help"

COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
# Option names, with one dash or two.
expect "$all" $g -
expect "--user --hash --iterations --cost --key --salt --jobs --stdin --version --h --help" $g --
expect "-hash -h -help" $g -h
expect "--salt --stdin" $g --s
expect "-stdin" $g -st
# -stdin takes no value: what follows it is an option again.
expect "-user" $g -stdin -u
expect "" $g -stdin ""
expect "-iterations" $g -user alice -i
expect "-cost" $g -salt = 16 -c
expect "-key" $g -salt=16 -k
expect "" $g -x
# Algorithms after -hash, in every spelling.
expect "pbkdf2 bcrypt" $g -hash ""
expect "bcrypt" $g -hash b
expect "bcrypt" $g --hash b
expect "pbkdf2 bcrypt" $g -hash =
expect "pbkdf2" $g -hash = p
expect "pbkdf2" $g --hash = p
expect "bcrypt" $g -user = u -hash b
expect "" $g -hash x
# Nothing for a number or a user name.
for option in -user -iterations -cost -key -salt -jobs --user --salt --jobs; do
  expect "" $g $option ""
  expect "" $g $option -
  expect "" $g $option =
done
# Nothing where a password goes: at a word without a dash, after the first
# password, after "--" or a lone "-", and after a value.
expect "" $g ""
expect "" $g secret
expect "" $g secret -
expect "" $g secret -h
expect "" $g -- -
expect "" $g -- ""
expect "" $g - -
expect "" $g -hash bcrypt ""
expect "" $g -hash bcrypt secret -
expect "" $g -user -hash ""
expect "" $g -cost 12 secret ""
# A valued option's value may begin with a dash; what follows is an option.
expect "-salt -stdin" $g -user -bob -s

# With "=" no word break, "-hash=b" is one word and is completed whole.
COMP_WORDBREAKS=$' \t\n"\'><;|&(:'
expect "-hash=pbkdf2 -hash=bcrypt" $g -hash=
expect "--hash=bcrypt" $g --hash=b
expect "" $g -user=
expect "-help" $g -salt=16 -he
expect "" $g -salt=16 secret -
expect "" $g -stdin=

# The verifier: -user, -file and help, nothing for the user name or the
# entry, file names after -file.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
expect "-user -file -version -h -help" $v -
expect "--user" $v --u
expect "" $v -hash ""
expect "" $v -user ""
expect "" $v -user alice ""
expect "-h -help" $v -user alice -h
expect "" $v '{"type":"bcrypt"}' -
expect "" $v -- -
files=$(mktemp -d)
touch "$files/entries.json" "$files/entries two.json" "$files/other"
mkdir "$files/rooms"
pushd "$files" >/dev/null || exit 1
# requested OPTIONS: the last expect asked bash for exactly these.
requested() { [[ $requested == "$1" ]] || fail "compopt asked for '$requested', expected '$1'"; }
# Bash quotes the file names and marks the folders.
expect "entries two.json entries.json" $v -user bob -file ent
requested " -o filenames"
expect "entries.json" $v -file entries.
expect "rooms" $v -file r
requested " -o filenames"
expect "" $v -file entries.json ""
requested ""
expect "bcrypt" $g -hash b
requested ""
COMP_WORDBREAKS=$' \t\n"\'><;|&(:'
expect "-file=other" $v -file=o
requested " -o filenames"
expect "-file=rooms/" $v -file=r
requested " -o filenames -o nospace"
popd >/dev/null || exit 1
rm -rf "$files"

((failures == 0)) || { echo "completion: $failures failures" >&2; exit 1; }
