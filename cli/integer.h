// The reader of integer option values.
#pragma once

#include <cstdint>
#include <string_view>

namespace cli {

enum class IntegerError { kNone, kSyntax, kRange };

struct ParsedInteger {
  std::int64_t value = 0;  // meaningful only when error is kNone
  IntegerError error = IntegerError::kNone;
};

// Reads a signed 64-bit integer: an optional sign, then a base prefix (0x or
// 0X for 16, 0o or 0O for 8, 0b or 0B for 2, counted only when a character
// follows it; otherwise a leading 0 means 8 and any other digit 10), then
// digits with optional single underscores between them. Characters are read
// from the left: a bad character is a syntax error where it stands, and once
// the digits exceed the largest unsigned 64-bit value the result is a range
// error at once; misplaced underscores are judged after all characters.
ParsedInteger parseInteger(std::string_view text);

// "parse error" or "value out of range".
std::string_view describe(IntegerError error);

}  // namespace cli
