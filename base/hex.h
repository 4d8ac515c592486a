// Lowercase hex, the one digit table of every hex text and escape.
#pragma once

#include <cstdint>
#include <span>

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

}  // namespace base
