#include "group/client/json_scan.h"

#include "base/hex.h"
#include "base/utf8.h"

namespace group::client::json {
namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

char closing(char opening) { return opening == '{' ? '}' : ']'; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view placeWords(Place place) {
  switch (place) {
    case Place::kValue: return "looking for beginning of value";
    case Place::kObjectKey: return "looking for beginning of object key string";
    case Place::kAfterObjectKey: return "after object key";
    case Place::kAfterObjectValue: return "after object value";
    case Place::kAfterArrayElement: return "after array element";
    case Place::kAfterTopLevelValue: return "after top-level value";
    case Place::kLiteral: return "in literal";
    case Place::kString: return "in string literal";
    case Place::kEscape: return "in string escape code";
    case Place::kUnicodeEscape: return "in \\u hexadecimal character escape";
    case Place::kNumber: return "in numeric literal";
    case Place::kDecimalPoint: return "after decimal point in numeric literal";
    case Place::kExponent: return "in exponent of numeric literal";
  }
  return "";
}

namespace {

// The words of a fault, with the bytes at fault where text is given.
std::string describe(const Fault& fault, const std::string_view* text) {
  switch (fault.kind) {
    case Fault::Kind::kEndOfInput: return "unexpected end of JSON input";
    case Fault::Kind::kUnpairedSurrogate: {
      std::string words = "unpaired surrogate ";
      if (text) words.append(text->substr(fault.offset, 6)).append(" ");
      return words.append("in \\u hexadecimal character escape");
    }
    case Fault::Kind::kInvalidCharacter: break;
  }
  std::string words = "invalid character ";
  if (text) {
    const auto c = static_cast<unsigned char>((*text)[fault.offset]);
    if (c >= 0x20 && c < 0x7F) {
      words.append(1, '\'').append(1, static_cast<char>(c)).append(1, '\'');
    } else {
      words.append("0x").append(1, base::kHexDigits[c >> 4]).append(1, base::kHexDigits[c & 0xF]);
    }
    words += ' ';
  }
  return words.append(placeWords(fault.place));
}

}  // namespace

std::string faultWords(const Fault& fault) { return describe(fault, nullptr); }

std::string faultWordsQuoting(const Fault& fault, std::string_view text) { return describe(fault, &text); }

std::string parseError(const Fault& fault, const LineColumn& place) {
  return "parse error at " + words(place) + ": " + faultWords(fault);
}

std::string words(const LineColumn& place) {
  return "line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
}

LineColumn Positions::of(std::size_t offset) {
  if (offset < counted_) *this = Positions(text_);
  const std::string_view between = text_.substr(counted_, offset - counted_);
  for (std::size_t lineFeed = between.find('\n'); lineFeed != std::string_view::npos;
       lineFeed = between.find('\n', lineFeed + 1)) {
    ++place_.line;
    lineStart_ = counted_ + lineFeed + 1;
  }
  counted_ = offset;
  place_.column = offset - lineStart_ + 1;
  return place_;
}

std::string lineAndColumn(std::string_view text, std::size_t offset) { return words(Positions(text).of(offset)); }

void Scanner::skipByteOrderMark() {
  if (pos_ == 0 && text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) pos_ = kByteOrderMark.size();
}

bool Scanner::next(Token& token) {
  const bool spaced = skipSpace();
  token.begin = pos_;
  switch (due_) {
    case Due::kValue:
    case Due::kValueOrEnd:
      if (done()) return ended(Place::kValue);
      if (due_ == Due::kValueOrEnd && text_[pos_] == ']') return close(token);
      return value(token);
    case Due::kNameOrEnd:
    case Due::kName:
      if (done()) return ended(Place::kObjectKey);
      if (due_ == Due::kNameOrEnd && text_[pos_] == '}') return close(token);
      if (text_[pos_] != '"') return invalid(Place::kObjectKey);
      if (!string()) return false;
      token.kind = TokenKind::kString;
      due_ = Due::kColon;
      break;
    case Due::kColon:
      if (done()) return ended(Place::kAfterObjectKey);
      if (text_[pos_] != ':') return invalid(Place::kAfterObjectKey);
      ++pos_;
      token.kind = TokenKind::kNameSeparator;
      due_ = Due::kValue;
      break;
    case Due::kCommaOrEnd: {
      const Place place = open_.back() == '{' ? Place::kAfterObjectValue : Place::kAfterArrayElement;
      if (done()) return ended(place);
      if (text_[pos_] == closing(open_.back())) return close(token);
      if (text_[pos_] != ',') return invalid(place);
      ++pos_;
      token.kind = TokenKind::kValueSeparator;
      due_ = open_.back() == '{' ? Due::kName : Due::kValue;
      break;
    }
    case Due::kTopLevelEnd:
      if (done()) {
        token.kind = TokenKind::kEnd;
        due_ = Due::kNothing;
        break;
      }
      if (values_ == Values::kSequence && (spaced || !begun_)) return value(token);
      return invalid(Place::kAfterTopLevelValue);
    case Due::kNothing: token.kind = TokenKind::kEnd; break;
  }
  token.end = pos_;
  return true;
}

bool Scanner::skipSpace() {
  const std::size_t from = pos_;
  while (!done() && isSpace(text_[pos_])) ++pos_;
  return pos_ > from;
}

bool Scanner::value(Token& token) {
  begun_ = true;
  const char c = text_[pos_];
  if (c == '{' || c == '[') {
    open_.push_back(c);
    ++pos_;
    token.kind = c == '{' ? TokenKind::kBeginObject : TokenKind::kBeginArray;
    due_ = c == '{' ? Due::kNameOrEnd : Due::kValueOrEnd;
    token.end = pos_;
    return true;
  }
  bool read = false;
  if (c == '"') {
    token.kind = TokenKind::kString;
    read = string();
  } else if (c == '-' || isDigit(c)) {
    token.kind = TokenKind::kNumber;
    read = number();
  } else if (c == 't') {
    token.kind = TokenKind::kTrue;
    read = literal("true");
  } else if (c == 'f') {
    token.kind = TokenKind::kFalse;
    read = literal("false");
  } else if (c == 'n') {
    token.kind = TokenKind::kNull;
    read = literal("null");
  } else {
    return invalid(Place::kValue);
  }
  if (!read) return false;
  token.end = pos_;
  return afterValue();
}

bool Scanner::close(Token& token) {
  token.kind = open_.back() == '{' ? TokenKind::kEndObject : TokenKind::kEndArray;
  open_.pop_back();
  ++pos_;
  token.end = pos_;
  return afterValue();
}

bool Scanner::afterValue() {
  due_ = open_.empty() ? Due::kTopLevelEnd : Due::kCommaOrEnd;
  return true;
}

bool Scanner::literal(std::string_view word) {
  for (const char expected : word) {
    if (done()) return ended(Place::kLiteral);
    if (text_[pos_] != expected) return invalid(Place::kLiteral);
    ++pos_;
  }
  return true;
}

bool Scanner::string() {
  ++pos_;
  for (;;) {
    if (done()) return ended(Place::kString);
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) return invalid(Place::kString);
    if (c == '\\') {
      if (!escape()) return false;
    } else if (c < 0x80) {
      ++pos_;
    } else {
      const base::utf8::Decoded d = base::utf8::decode(text_.substr(pos_));
      if (!d.valid) return invalid(Place::kString);
      pos_ += d.width;
    }
  }
}

// A surrogate may only be escaped as the high half of a pair whose low half
// the next escape gives: an unpaired half stands for no character.
bool Scanner::escape() {
  const std::size_t start = pos_;
  char32_t unit = 0;
  if (!escapeCode(unit)) return false;
  const auto unpaired = [&] { return fail(Fault::Kind::kUnpairedSurrogate, Place::kUnicodeEscape, start); };
  if (unit >= 0xDC00 && unit <= 0xDFFF) return unpaired();
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (done()) return ended(Place::kString);
    if (text_.substr(pos_, 2) != "\\u") return unpaired();
    char32_t low = 0;
    if (!escapeCode(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return unpaired();
  }
  return true;
}

// One escape sequence from its backslash on; unit is the value of a \u
// escape and 0 for the others.
bool Scanner::escapeCode(char32_t& unit) {
  ++pos_;
  if (done()) return ended(Place::kEscape);
  const char c = text_[pos_];
  unit = 0;
  if (c == 'u') {
    ++pos_;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (done()) return ended(Place::kUnicodeEscape);
      const int digit = base::hexDigitValue(text_[pos_]);
      if (digit < 0) return invalid(Place::kUnicodeEscape);
      unit = unit << 4 | static_cast<char32_t>(digit);
    }
    return true;
  }
  if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) return invalid(Place::kEscape);
  ++pos_;
  return true;
}

bool Scanner::number() {
  auto digits = [&] {
    const std::size_t from = pos_;
    while (!done() && isDigit(text_[pos_])) ++pos_;
    return pos_ > from;
  };
  if (text_[pos_] == '-') ++pos_;
  if (!done() && text_[pos_] == '0') {
    ++pos_;
  } else if (!digits()) {
    return done() ? ended(Place::kNumber) : invalid(Place::kNumber);
  }
  if (!done() && text_[pos_] == '.') {
    ++pos_;
    if (!digits()) return done() ? ended(Place::kDecimalPoint) : invalid(Place::kDecimalPoint);
  }
  if (!done() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (!done() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digits()) return done() ? ended(Place::kExponent) : invalid(Place::kExponent);
  }
  return true;
}

bool Scanner::fail(Fault::Kind kind, Place place, std::size_t offset) {
  fault_ = {kind, place, offset};
  due_ = Due::kNothing;
  return false;
}

void decodeString(std::string_view text, const Token& token, base::Secret& value) {
  value.clear();
  value.reserve(token.end - token.begin);
  const auto hexValue = [&](std::size_t at) {
    char32_t unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) unit = unit << 4 | static_cast<char32_t>(base::hexDigitValue(text[i]));
    return unit;
  };
  std::size_t at = token.begin + 1;
  const std::size_t last = token.end - 1;  // the closing quote
  while (at < last) {
    if (text[at] != '\\') {
      const std::size_t backslash = text.substr(0, last).find('\\', at);
      const std::size_t plain = (backslash == std::string_view::npos ? last : backslash) - at;
      value.insert(value.end(), text.data() + at, text.data() + at + plain);
      at += plain;
      continue;
    }
    const char letter = text[at + 1];
    at += 2;
    switch (letter) {
      case 'b': value.push_back('\b'); break;
      case 'f': value.push_back('\f'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 't': value.push_back('\t'); break;
      case 'u': {
        char32_t unit = hexValue(at);
        at += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {  // and the low half follows as \uDC00 to \uDFFF
          unit = 0x10000 + ((unit - 0xD800) << 10) + (hexValue(at + 2) - 0xDC00);
          at += 6;
        }
        base::Wiped<char[4]> bytes;
        const std::size_t width = base::utf8::encode(unit, *bytes);
        value.insert(value.end(), *bytes, *bytes + width);
        break;
      }
      default: value.push_back(letter);  // a quote, a backslash or a slash
    }
  }
}

}  // namespace group::client::json
