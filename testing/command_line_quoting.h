// The inverse of the Windows command-line splitter, for tests: a command
// line that splits into exactly the given arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace test {

inline std::u16string utf16FromUtf8(std::string_view text) {
  std::u16string units;
  while (!text.empty()) {
    const base::utf8::Decoded d = base::utf8::decode(text);
    const char32_t rune = d.valid ? d.rune : 0xFFFD;
    text.remove_prefix(d.width);
    if (rune < 0x10000) {
      units.push_back(static_cast<char16_t>(rune));
    } else {
      units.push_back(static_cast<char16_t>(0xD800 + ((rune - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((rune - 0x10000) & 0x3FF)));
    }
  }
  return units;
}

// Bare when nothing in the argument needs quoting; otherwise between double
// quotes, with backslashes doubled where a quote follows them and each quote
// after a backslash.
inline std::u16string quoteArgument(std::u16string_view argument) {
  if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos) {
    return std::u16string(argument);
  }
  std::u16string quoted = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t unit : argument) {
    if (unit == u'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(unit == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
    quoted.push_back(unit);
    backslashes = 0;
  }
  quoted.append(2 * backslashes, u'\\');
  quoted.push_back(u'"');
  return quoted;
}

inline std::u16string joinCommandLine(const std::vector<std::u16string>& arguments) {
  std::u16string line;
  for (const std::u16string& argument : arguments) {
    if (!line.empty()) line.push_back(u' ');
    line += quoteArgument(argument);
  }
  return line;
}

}  // namespace test
