// The stand-in follows the parser's reading byte by byte: wherever the
// entry's byte would make the parser go on, stop, or fail with a given
// message, the stand-in's byte does the same. The parser's rules, as
// nlohmann/json's lexer has them:
// - Outside strings only whitespace, the structural characters, numbers,
//   the literals true, false and null, and a zero byte (the end of the
//   input) mean anything; any other byte is an invalid literal, or ends a
//   number before one, as 'x' is and does. A UTF-8 byte order mark at the
//   very start is skipped.
// - In a string, a character from U+0020 up, but the quote and the
//   backslash, stands for itself; a byte below 0x20 is a fault; a backslash
//   and one of "\/bfnrt is an escape, and any other byte after a backslash a
//   fault; \u takes four hex digits, a high surrogate must be followed by
//   \u and a low one, and a low one alone is a fault; a UTF-8 sequence must
//   be valid, and fails at the first byte that no valid sequence has there.
#include "group/client/json_stand_in.h"

#include <string_view>

#include "base/hex.h"
#include "base/utf8.h"

namespace group::client {
namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// Whitespace, the structural characters, what numbers are made of, and the
// letters of true, false and null.
bool meansSomethingOutsideStrings(char c) {
  constexpr std::string_view kMeaningful = " \t\n\r{}[]:,-+.eE0123456789aeflnrstu";
  return kMeaningful.find(c) != std::string_view::npos || c == '\0';
}

// The value of the four hex digits at entry[at], or how many there are
// before the first byte that is none.
struct HexDigits {
  std::size_t count = 0;
  char32_t value = 0;
};

HexDigits hexDigitsAt(std::string_view entry, std::size_t at) {
  HexDigits digits;
  for (; digits.count < 4 && at + digits.count < entry.size(); ++digits.count) {
    const int digit = base::hexDigitValue(entry[at + digits.count]);
    if (digit < 0) break;
    digits.value = digits.value << 4 | static_cast<char32_t>(digit);
  }
  return digits;
}

class StandInWriter {
 public:
  explicit StandInWriter(std::string_view entry) : entry_(entry) { out_.text.reserve(entry.size()); }

  StandIn take() && {
    // As much of a byte order mark as the entry begins with: the parser
    // reads on while the bytes are the mark's, and no stand-in byte after
    // them is the mark's next one.
    while (at_ < kByteOrderMark.size() && at_ < entry_.size() && entry_[at_] == kByteOrderMark[at_]) {
      put(entry_[at_]);
    }
    while (at_ < entry_.size()) {
      const char c = entry_[at_];
      if (c == '"') {
        string();
      } else {
        put(meansSomethingOutsideStrings(c) ? c : 'x');
      }
    }
    return std::move(out_);
  }

 private:
  void string() {
    out_.strings.push_back(at_);
    put('"');
    while (at_ < entry_.size()) {
      const auto c = static_cast<unsigned char>(entry_[at_]);
      if (c == '"') {
        put('"');
        return;
      }
      if (c == '\\') {
        escape();
      } else if (c < 0x20) {
        put('\x01');
      } else if (c < 0x80) {
        put('a');
      } else {
        utf8Sequence();
      }
    }
  }

  void escape() {
    put('\\');
    if (at_ == entry_.size()) return;
    const char letter = entry_[at_];
    if (letter == 'u') {
      put('u');
      unicodeEscape();
    } else {
      put(std::string_view("\"\\/bfnrt").find(letter) != std::string_view::npos ? 'n' : 'x');
    }
  }

  // The four digits of a \u escape. Of the values only the kind counts
  // here: a high surrogate, a low one, or neither.
  void unicodeEscape() {
    const HexDigits digits = hexDigitsAt(entry_, at_);
    if (digits.count < 4) {
      append(std::string_view("000", digits.count));
      if (at_ < entry_.size()) put('x');
      return;
    }
    if (digits.value >= 0xD800 && digits.value <= 0xDBFF) {
      append("d800");
    } else if (digits.value >= 0xDC00 && digits.value <= 0xDFFF) {
      append("dc00");
    } else {
      append("0041");
    }
  }

  // A valid UTF-8 sequence as one of its width; one that fails as the
  // beginning of a four-byte one, as long as its valid bytes, then FF, a
  // byte that no sequence has anywhere (unless the entry ends first).
  void utf8Sequence() {
    static constexpr std::string_view kForms[] = {"", "", "\xc2\x80", "\xe1\x80\x80", "\xf1\x80\x80\x80"};
    const std::string_view rest = entry_.substr(at_);
    const base::utf8::Decoded decoded = base::utf8::decode(rest);
    if (decoded.valid) {
      append(kForms[decoded.width]);
      return;
    }
    append(kForms[4].substr(0, base::utf8::validPrefix(rest)));
    if (at_ < entry_.size()) put('\xff');
  }

  void put(char c) {
    out_.text.push_back(c);
    ++at_;
  }
  void append(std::string_view standIn) {
    for (const char c : standIn) put(c);
  }

  const std::string_view entry_;
  std::size_t at_ = 0;
  StandIn out_;
};

}  // namespace

StandIn standInFor(std::string_view entry) { return StandInWriter(entry).take(); }

base::SecretString decodeString(std::string_view entry, std::size_t quote) {
  base::SecretString value;
  std::size_t at = quote + 1;
  while (at < entry.size() && entry[at] != '"') {
    if (entry[at] != '\\') {
      value.push_back(entry[at++]);
      continue;
    }
    const char letter = at + 1 < entry.size() ? entry[at + 1] : '\0';
    at += 2;
    switch (letter) {
      case 'b': value.push_back('\b'); break;
      case 'f': value.push_back('\f'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 't': value.push_back('\t'); break;
      case 'u': {
        char32_t unit = hexDigitsAt(entry, at).value;
        at += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {  // and a low surrogate follows: \uDC00 to \uDFFF
          unit = 0x10000 + ((unit - 0xD800) << 10) + (hexDigitsAt(entry, at + 2).value - 0xDC00);
          at += 6;
        }
        base::Wiped<char[4]> bytes;
        value.append(*bytes, base::utf8::encode(unit, *bytes));
        break;
      }
      default: value.push_back(letter);  // a quote, a backslash or a slash
    }
  }
  return value;
}

}  // namespace group::client
