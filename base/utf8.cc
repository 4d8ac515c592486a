#include "base/utf8.h"

namespace base::utf8 {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Decoded decode(std::string_view text) {
  constexpr Decoded kInvalid{0, 1, false};
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char lead = s[0];
  if (lead < 0x80) return {lead, 1, true};

  // The range allowed for the second byte excludes overlong forms, encoded
  // surrogates and values above U+10FFFF.
  std::size_t width;
  unsigned char low = 0x80, high = 0xBF;
  char32_t rune;
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
    rune = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    rune = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    rune = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kInvalid;
  }
  if (n < width || s[1] < low || s[1] > high) return kInvalid;
  for (std::size_t i = 1; i < width; ++i) {
    if (!isContinuation(s[i])) return kInvalid;
    rune = (rune << 6) | (s[i] & 0x3F);
  }
  return {rune, width, true};
}

std::size_t encode(char32_t rune, char out[4]) {
  if (rune < 0x80) {
    out[0] = static_cast<char>(rune);
    return 1;
  }
  if (rune < 0x800) {
    out[0] = static_cast<char>(0xC0 | (rune >> 6));
    out[1] = static_cast<char>(0x80 | (rune & 0x3F));
    return 2;
  }
  if (rune < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (rune >> 12));
    out[1] = static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (rune & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (rune >> 18));
  out[1] = static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (rune & 0x3F));
  return 4;
}

void append(std::string& out, char32_t rune) {
  char bytes[4];
  out.append(bytes, encode(rune, bytes));
}

}  // namespace base::utf8
