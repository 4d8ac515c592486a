#!/usr/bin/env bash
# Checks the manual page: mandoc and groff find nothing to warn about, man
# renders it quietly, and it describes exactly the options of the program's
# help, with the same placeholders and defaults; OPTIONS is how many options
# that help lists.
#   man_page_test.sh PAGE PROGRAM OPTIONS
set -euo pipefail
page=$1
program=$2
options=$3
fail() { echo "man page: $*" >&2; exit 1; }

lint=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc: $lint"
[ -z "$lint" ] || fail "mandoc: $lint"
warnings=$(groff -ww -mdoc -Tutf8 -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
[ -z "$rendered" ] || fail "man -l: $rendered"

# The option list as the program prints it: "  -name placeholder", then
# "    <tab>usage (default value)".
help=$("$program" -h 2>&1 >/dev/null) || fail "the program's -h failed"
text=$(mandoc -Tascii -O width=1000 "$page" | col -b)
count=0
while IFS= read -r line; do
  case "$line" in
    "  -"*)
      option=${line#  }
      read -r usage
      count=$((count + 1))
      # The option and its placeholder start a paragraph of the page's option
      # list, on a line of their own or, when short, before its first words.
      paragraph=$(printf '%s\n' "$text" | awk -v head="     $option" '
        $0 == head { on = 1; next } index($0, head "  ") == 1 { on = 1 } on && /^ *$/ { exit } on { print }')
      [ -n "$paragraph" ] || fail "no paragraph for $option"
      if [[ $usage =~ \(default\ \"?([^\"]*)\"?\)$ ]]; then
        grep -q "The default is ${BASH_REMATCH[1]}\." <<<"$paragraph" || fail "$option: no default ${BASH_REMATCH[1]}"
      else
        grep -q "By default" <<<"$paragraph" || fail "$option: says nothing of its default"
      fi
      ;;
  esac
done <<<"$(printf '%s\n' "$help" | tail -n +2)"

listed=$(grep -c '^\.It Fl [a-z]*\( Ar \|$\)' "$page")
[ "$listed" -eq "$count" ] || fail "$listed options on the page, $count in the help"
[ "$count" -eq "$options" ] || fail "read $count options from the help, not $options"
grep -q '^\.Sh EXIT STATUS$' "$page" || fail "no EXIT STATUS section"
