// %q: a value written as a double-quoted string with backslash escapes, as
// option errors and the help text's defaults show it.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// A double quote or backslash is escaped with a backslash; bell, backspace,
// form feed, line feed, carriage return, tab and vertical tab take \a \b \f
// \n \r \t \v; other bytes below 0x20, DEL and every byte outside valid UTF-8
// become \x and two hex digits; other characters that are not printable
// become \u and four or \U and eight hex digits; the rest stands as it is.
std::string quote(std::string_view bytes);

}  // namespace cli
