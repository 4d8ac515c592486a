// The Windows command line: UTF-16 converted to WTF-8 and split into the
// argument vector. Portable, so that the rules are tested everywhere.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"

namespace platform {

// UTF-16 to UTF-8; an unpaired surrogate becomes its three-byte generalised
// UTF-8 form (WTF-8) instead of being replaced.
std::string wtf8FromUtf16(std::u16string_view units);

// The same conversion into a secret, for text that holds passwords.
base::Secret secretWtf8FromUtf16(std::u16string_view units);

// Converts the line as wtf8FromUtf16 does and splits it into secrets. Spaces and tabs
// outside double quotes separate arguments. A double quote after an even
// number of backslashes (none included) turns quoting on or off and is
// dropped, each pair of those backslashes giving one; inside quotes two
// double quotes in a row give one literal double quote and end the quoting.
// After an odd number of backslashes a double quote is literal and the
// backslashes give half their number, rounded down. Other backslashes are
// literal. Quotes with nothing between them give an empty argument.
// A line that is empty or blank gives no argument at all.
//
// When starts is given, it receives for each argument the index in the line,
// in UTF-16 units, at which the argument's text begins.
std::vector<base::Secret> splitCommandLine(std::u16string_view line, std::vector<std::size_t>* starts = nullptr);

// The C runtime splits the same line by rules of its own: it keeps quoting
// after two quotes in a row, and a line that begins with a space gives it an
// empty first argument. Says how many of its leading arguments, `copies`,
// are the program's own arguments `kept`, in order, with empty ones of its
// own passed over. The argument after them is the first that may hold bytes
// of what follows `kept` on the line.
template <class Copies, class Kept>
std::size_t keptArgumentCount(const Copies& copies, const Kept& kept) {
  std::size_t i = 0;
  for (std::size_t k = 0; i < std::size(copies) && k < std::size(kept); ++i) {
    if (copies[i] == kept[k]) {
      ++k;
    } else if (!std::empty(copies[i])) {
      break;
    }
  }
  return i;
}

}  // namespace platform
