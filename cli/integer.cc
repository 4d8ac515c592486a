/*
 * Turns option text into a signed 64-bit integer, or into the reason why it is not one. The sign
 * and base are taken off the front, the magnitude is gathered in an unsigned 64-bit value, and the
 * signed bounds are applied last. Underscores are skipped while reading and checked by a second
 * pass over the original text, so overflow or a bad character is reported before a misplaced
 * underscore.
 */
#include "cli/integer.h"

#include <limits>

namespace cli {
namespace {

// Sets the bit that separates ASCII cases: 'X' (0x58) becomes 'x' (0x78). Other characters may
// change too, but none that is not a letter lands in a to z.
char lower(char c) { return static_cast<char>(c | 0x20); }

// True for a bare "0x" as well; parseInteger itself demands a character after the prefix.
bool isBasePrefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' &&
         (lower(text[1]) == 'b' || lower(text[1]) == 'o' || lower(text[1]) == 'x');
}

// Whether each underscore stands between two digits, or between a base
// prefix and a digit.
bool underscoresWellPlaced(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  enum { kStart, kDigit, kUnderscore, kOther } saw = kStart;
  std::size_t i = 0;
  bool hex = false;
  if (isBasePrefix(text)) {
    i = 2;
    saw = kDigit;  // a base prefix may be followed by an underscore
    hex = lower(text[1]) == 'x';
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = kDigit;
    } else if (c == '_') {
      // An underscore needs a digit or a prefix right before it, so the second one in "1__0" fails
      // here.
      if (saw != kDigit) return false;
      saw = kUnderscore;
    } else {
      if (saw == kUnderscore) return false;
      saw = kOther;
    }
  }
  return saw != kUnderscore;
}

}  // namespace

ParsedInteger parseInteger(std::string_view text) {
  constexpr ParsedInteger kSyntax{0, IntegerError::kSyntax};
  constexpr ParsedInteger kRange{0, IntegerError::kRange};

  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return kSyntax;

  unsigned base = 10;
  if (digits[0] == '0') {
    // A bare "0x" goes to the octal branch, where 'x' counts as digit 33 and is refused.
    if (digits.size() >= 3 && isBasePrefix(digits)) {
      base = lower(digits[1]) == 'x' ? 16 : lower(digits[1]) == 'o' ? 8 : 2;
      digits.remove_prefix(2);
    } else {
      base = 8;
      // For "0" nothing is left, the loop below does not run and the value stays 0.
      digits.remove_prefix(1);
    }
  }

  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t cutoff = kMax / base + 1;  // the smallest value whose product with base overflows
  std::uint64_t value = 0;
  bool underscores = false;
  for (const char c : digits) {
    unsigned digit;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      digit = static_cast<unsigned>(lower(c) - 'a') + 10;
    } else {
      return kSyntax;
    }
    // Must precede the overflow checks: 18446744073709551615 followed by 'x' is a syntax error,
    // not a range error.
    if (digit >= base) return kSyntax;
    if (value >= cutoff) return kRange;
    value *= base;
    // Compares by subtraction because value + digit could wrap. With value at
    // 18446744073709551610, a 5 still fits and a 6 does not.
    if (value > kMax - digit) return kRange;
    value += digit;
  }
  // Needs the whole text, since digits has lost the prefix or leading 0 that allows the underscore
  // in "0x_ff" and "0_7".
  if (underscores && !underscoresWellPlaced(text)) return kSyntax;

  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // magnitude of the most negative value
  if (negative) {
    if (value > kLimit) return kRange;
    // Negating in unsigned arithmetic avoids signed overflow: a magnitude of 2^63 becomes the most
    // negative value, which has no positive counterpart.
    return {static_cast<std::int64_t>(0 - value), IntegerError::kNone};
  }
  if (value >= kLimit) return kRange;
  return {static_cast<std::int64_t>(value), IntegerError::kNone};
}

// kNone would also give "parse error", so the text means something only after a failure.
std::string_view describe(IntegerError error) {
  return error == IntegerError::kRange ? "value out of range" : "parse error";
}

}  // namespace cli
