#!/usr/bin/env bash
# Checks the manual page: mandoc and groff find nothing to warn about, man
# renders it quietly, with a readable header and footer, and it describes
# exactly the options of the program's help, with the same placeholders and
# defaults.
#   man_page_test.sh PAGE PROGRAM
set -euo pipefail
page=$1
program=$2
fail() { echo "man page: $*" >&2; exit 1; }

lint=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc: $lint"
[ -z "$lint" ] || fail "mandoc: $lint"
warnings=$(groff -ww -mdoc -Tutf8 -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
[ -z "$rendered" ] || fail "man -l: $rendered"

# The header and the footer keep their parts apart, whole: the page's title
# (the program's name in capitals) and section and the volume a user expects
# of a command, in the header at 90 columns (at 80 the two long titles and
# the volume do not fit, and each renderer shortens something); this
# project's name and the page's date in the footer at 80. man (groff) and
# mandoc lay them out in their own ways, and groff's change between releases:
# groff 1.22 (Debian 12) puts "BSD" before the volume of every mdoc page.
title=$(basename "$program" .exe | tr a-z- A-Z-)'\(1\)'
volume='(BSD )?General Commands Manual'
date=$(sed -n 's/^\.Dd //p' "$page")
project=quorvel-password-generator
# check WHAT TEXT PATTERN: TEXT matches PATTERN (an extended regular
# expression, anchored).
check() { [[ $2 =~ ^$3$ ]] || fail "$1 reads '$2'"; }
check "man's header" "$(MANWIDTH=90 man -l "$page" 2>/dev/null | col -bx | sed -n 1p)" "$title +$volume +$title"
check "man's footer" "$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -bx | sed -n '$p')" \
  "$project {2,}$date {2,}($project|$title)"
check "mandoc's header" "$(mandoc -Tutf8 -O width=90 "$page" | col -bx | sed -n 1p)" "$title +General Commands Manual +$title"
check "mandoc's footer" "$(mandoc -Tutf8 "$page" | col -bx | sed -n '$p')" "$project {2,}$date {2,}$project"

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
      # (awk reads a here-string, not a pipe: it stops at the paragraph's end,
      # and a writer into a pipe would then die of SIGPIPE, which pipefail
      # makes this script's failure.)
      paragraph=$(awk -v head="     $option" '
        $0 == head { on = 1; next } index($0, head "  ") == 1 { on = 1 } on && /^ *$/ { exit } on { print }' <<<"$text")
      [ -n "$paragraph" ] || fail "no paragraph for $option"
      # (one line: mandoc breaks a paragraph longer than its width anywhere)
      paragraph=$(tr -s '\n\t ' '   ' <<<"$paragraph")
      if [[ $usage == *" and exit" ]]; then
        : # an option that acts at once has no default
      elif [[ $usage =~ \(default\ \"?([^\"]*)\"?\)$ ]]; then
        grep -q "The default is ${BASH_REMATCH[1]}\." <<<"$paragraph" || fail "$option: no default ${BASH_REMATCH[1]}"
      else
        grep -q "By default" <<<"$paragraph" || fail "$option: says nothing of its default"
      fi
      ;;
  esac
done <<<"$(tail -n +2 <<<"$help")"

listed=$(grep -c '^\.It Fl [a-z]*\( Ar \|$\)' "$page")
[ "$listed" -eq "$count" ] || fail "$listed options on the page, $count in the help"
[ "$count" -gt 0 ] || fail "read no option from the help"
grep -q '^\.Sh EXIT STATUS$' "$page" || fail "no EXIT STATUS section"

# Each displayed line shows whole: one whose first word is an mdoc macro
# (".Dl No client entry ...") loses that word unless it is escaped.
while IFS= read -r display; do
  shown=$(sed 's/\\(dq/"/g; s/\\&//g; s/\\-/-/g' <<<"$display")
  grep -qF -- "$shown" <<<"$text" || fail "the display line '$display' does not show as '$shown'"
done < <(sed -n 's/^\.Dl //p' "$page")
