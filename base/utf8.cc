#include "base/utf8.h"

namespace base::utf8 {
namespace {

// The sequence that a byte of 0x80 or above begins: its width (0 when it
// begins none) and the range of its second byte, which excludes overlong
// forms, encoded surrogates and values above U+10FFFF. Every later byte is
// a continuation byte, 80 to BF.
struct Lead {
  std::size_t width = 0;
  unsigned char low = 0x80, high = 0xBF;
};

Lead leadOf(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  return {};
}

}  // namespace

std::size_t validPrefix(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  if (s[0] < 0x80) return 1;
  const Lead lead = leadOf(s[0]);
  if (lead.width == 0) return 0;
  std::size_t i = 1;
  for (; i < lead.width && i < text.size(); ++i) {
    const bool second = i == 1;
    if (s[i] < (second ? lead.low : 0x80) || s[i] > (second ? lead.high : 0xBF)) return i;
  }
  return i;
}

Decoded decode(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  if (s[0] < 0x80) return {s[0], 1, true};
  const std::size_t width = leadOf(s[0]).width;
  if (width == 0 || validPrefix(text) < width) return {0, 1, false};
  char32_t rune = s[0] & (0x7F >> width);
  for (std::size_t i = 1; i < width; ++i) rune = (rune << 6) | (s[i] & 0x3F);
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
