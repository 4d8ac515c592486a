// Hex text: lowercase digits written, either case read. The one digit table
// of every hex text and escape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// Writes two digits a byte, high four bits first, from out on; returns the
// end of what was written.
inline char* writeHex(std::span<const std::uint8_t> bytes, char* out) {
  for (const std::uint8_t byte : bytes) {
    *out++ = kHexDigits[byte >> 4];
    *out++ = kHexDigits[byte & 0xF];
  }
  return out;
}

// The value of one hex digit in either case, or -1.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that a hex text in either case holds, two digits a byte, high
// four bits first. Fails with "has an odd number of hex digits" or "is not
// hex: no hex digit at offset N" (the first such character, counting from
// 0), never quoting the text.
inline Result<std::vector<std::uint8_t>> readHex(std::string_view text) {
  if (text.size() % 2 != 0) return Error{"has an odd number of hex digits"};
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) {
      return Error{"is not hex: no hex digit at offset " + std::to_string(high < 0 ? i : i + 1)};
    }
    bytes[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

}  // namespace base
