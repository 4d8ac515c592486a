// The one JSON scanner, under the writer and the entry reader. It reads a
// JSON text token by token and stops at the first byte that no JSON text
// can have there: outside strings the grammar, inside them raw control
// characters, invalid UTF-8, bad escapes and surrogate escapes that are not
// a high-low pair. It copies no byte of the text: a token is where it
// stands, and a string's value is decoded into the caller's Secret.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"

namespace group::client::json {

enum class TokenKind {
  kBeginObject,
  kEndObject,
  kBeginArray,
  kEndArray,
  kNameSeparator,   // the colon after a member's name
  kValueSeparator,  // a comma
  kString,
  kNumber,
  kTrue,
  kFalse,
  kNull,
  kEnd,  // the end of the text, after the last value
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::size_t begin = 0;  // the first byte; a string's opening quote
  std::size_t end = 0;    // one past the last byte
};

// Where the scanner was when it stopped, which names what it read.
enum class Place {
  kValue,              // a value was due
  kObjectKey,          // a member's name was due
  kAfterObjectKey,     // the colon was due
  kAfterObjectValue,   // a comma or '}' was due
  kAfterArrayElement,  // a comma or ']' was due
  kAfterTopLevelValue,
  kLiteral,  // inside true, false or null
  kString,
  kEscape,         // after a backslash
  kUnicodeEscape,  // in the digits of \u
  kNumber,         // before a number's first digit
  kDecimalPoint,   // after a number's decimal point
  kExponent,       // in a number's exponent
};

struct Fault {
  enum class Kind {
    kEndOfInput,         // the text ended inside a value, or before one
    kInvalidCharacter,   // the byte at offset cannot be there
    kUnpairedSurrogate,  // the \u escape at offset is half of no pair
  };
  Kind kind = Kind::kEndOfInput;
  Place place = Place::kValue;
  std::size_t offset = 0;  // the byte at fault; the text's length at its end
};

// The words of a place after "invalid character", as "looking for
// beginning of value" or "in string literal".
std::string_view placeWords(Place place);

// What a fault is, quoting no byte of the text: "unexpected end of JSON
// input", "invalid character " and the place's words, or "unpaired
// surrogate in \u hexadecimal character escape".
std::string faultWords(const Fault& fault);

// As faultWords, with the bytes at fault as they stand in text: the
// invalid character ('x', or 0xXX where it is no printable ASCII) before
// the place's words, and the escape after "unpaired surrogate". Only for a
// text that is no secret, such as a record's own JSON.
std::string faultWordsQuoting(const Fault& fault, std::string_view text);

// The place of a byte in a text: line is one more than the line feeds
// before it, column its place in its line counting bytes from 1 (a line
// feed is the last byte of its line).
struct LineColumn {
  std::size_t line = 1;
  std::size_t column = 1;
};

// "line L, column C".
std::string words(const LineColumn& place);

// The places of offsets in one text, asked for from its start on: each
// counts the line feeds from the offset asked for before, so that a pass
// that names every entry of a text counts each line feed once.
class Positions {
 public:
  explicit Positions(std::string_view text) : text_(text) {}

  // The place of the byte at offset, or just past the last byte at the
  // text's length. An offset below the one before is counted from the start.
  // REQUIRES: offset <= the text's length
  LineColumn of(std::size_t offset);

 private:
  std::string_view text_;
  std::size_t counted_ = 0;  // the line feeds before this offset are counted
  LineColumn place_;         // the place of counted_
  std::size_t lineStart_ = 0;
};

// "line L, column C" of the byte at offset, counted from the start.
std::string lineAndColumn(std::string_view text, std::size_t offset);

// "parse error at line L, column C: " and faultWords: a fault at its place.
std::string parseError(const Fault& fault, const LineColumn& place);

class Scanner {
 public:
  // One JSON value, or (kSequence) any number of them, each after the
  // first following whitespace.
  enum class Values { kOne, kSequence };

  explicit Scanner(std::string_view text, Values values = Values::kOne)
      : text_(text), values_(values), due_(values == Values::kSequence ? Due::kTopLevelEnd : Due::kValue) {}

  // Passes over a UTF-8 byte order mark at the start of the text.
  // REQUIRES: nothing has been read
  void skipByteOrderMark();

  // Reads the next token; false at a fault, which fault() then tells.
  // After kEnd or a fault there is nothing more to read.
  bool next(Token& token);

  const Fault& fault() const { return fault_; }

  // Whether the innermost value open at this point is an object: the next
  // token stands directly in it (or closes it).
  bool inObject() const { return !open_.empty() && open_.back() == '{'; }

  // How many objects and arrays are open at this point.
  std::size_t depth() const { return open_.size(); }

  // Passes over the object whose '{' was the token last read, to end, one
  // past its '}', without reading it.
  // REQUIRES: the text from that '{' to end is one JSON object
  void passOver(std::size_t end) {
    open_.pop_back();
    pos_ = end;
    afterValue();
  }

 private:
  enum class Due { kValue, kValueOrEnd, kNameOrEnd, kName, kColon, kCommaOrEnd, kTopLevelEnd, kNothing };

  bool done() const { return pos_ >= text_.size(); }
  bool skipSpace();
  bool value(Token& token);
  bool close(Token& token);
  bool string();
  bool escape();
  bool escapeCode(char32_t& unit);
  bool number();
  bool literal(std::string_view word);
  bool afterValue();
  bool fail(Fault::Kind kind, Place place, std::size_t offset);
  bool invalid(Place place) { return fail(Fault::Kind::kInvalidCharacter, place, pos_); }
  bool ended(Place place) { return fail(Fault::Kind::kEndOfInput, place, text_.size()); }

  std::string_view text_;
  Values values_;
  std::size_t pos_ = 0;
  Due due_;
  bool begun_ = false;      // a value has begun
  std::vector<char> open_;  // the '{' and '[' around the current position
  Fault fault_;
};

// The value of a string token, its escapes decoded, replacing what value
// held. REQUIRES: the scanner returned token, as a kString, from text
void decodeString(std::string_view text, const Token& token, base::Secret& value);

}  // namespace group::client::json
