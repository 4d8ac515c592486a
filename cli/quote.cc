/*
 * Writes bytes as a double-quoted string, one decoded UTF-8 character at a time. Invalid bytes and
 * characters with a short escape are handled first; the rest is copied if printable and written in
 * hex if not.
 */
#include "cli/quote.h"

#include <algorithm>

#include "base/hex.h"
#include "base/unicode_tables.h"
#include "base/utf8.h"

namespace cli {
namespace {

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  const base::unicode::CodeRange* begin = base::unicode::kPrintable;
  const base::unicode::CodeRange* end = begin + base::unicode::kPrintableCount;
  // Finds the first range that ends at or after rune, which requires a table sorted in ascending
  // order without overlaps; the low bound then decides.
  const auto* found = std::lower_bound(
      begin, end, rune, [](const base::unicode::CodeRange& range, char32_t r) { return range.high < r; });
  return found != end && found->low <= rune;
}

void appendHex(std::string& out, char32_t value, int digits) {
  // Highest digit first, with leading zeros: 0x85 in four digits gives 0085.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(base::kHexDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::string quote(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('"');
  while (!bytes.empty()) {
    const base::utf8::Decoded d = base::utf8::decode(bytes);
    // Read before the prefix is removed, as bytes[0] then belongs to the next character.
    const auto byte = static_cast<unsigned char>(bytes[0]);
    bytes.remove_prefix(d.width);
    if (!d.valid) {
      out += "\\x";
      appendHex(out, byte, 2);
      continue;
    }
    // Each continue resumes the outer loop; the printable test below would copy a quote or
    // backslash unescaped.
    switch (d.rune) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
    }
    if (isPrintable(d.rune)) {
      base::utf8::append(out, d.rune);
    } else if (d.rune < 0x20 || d.rune == 0x7F) {
      out += "\\x";
      appendHex(out, d.rune, 2);
    } else if (d.rune < 0x10000) {
      out += "\\u";
      appendHex(out, d.rune, 4);
    } else {
      out += "\\U";
      appendHex(out, d.rune, 8);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace cli
