/*
 * Builds JSON text by appending to one string, which the caller fills in order: an object's start,
 * then each member's name and value, then its end. Raw bytes are escaped directly, while a
 * record's ready-made JSON is first split into tokens by the scanner and copied token by token.
 * Both paths share the escape helpers, so '<', '>', '&' and the two Unicode separators come out
 * alike.
 */
#include "group/client/json_writer.h"

#include <array>
#include <charconv>

#include "base/hex.h"
#include "base/utf8.h"
#include "group/client/json_scan.h"

namespace group::client {
namespace {

// ASCII bytes that a JSON string holds as they are.
constexpr std::array<bool, 128> kPlainAscii = [] {
  std::array<bool, 128> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

void appendUnicodeEscape(std::string& out, unsigned code) {
  const char escape[] = {'\\',
                         'u',
                         base::kHexDigits[(code >> 12) & 0xF],
                         base::kHexDigits[(code >> 8) & 0xF],
                         base::kHexDigits[(code >> 4) & 0xF],
                         base::kHexDigits[code & 0xF]};
  out.append(escape, sizeof escape);
}

void appendAsciiEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: appendUnicodeEscape(out, byte); break;
  }
}

// JSON allows both raw in a string, but JavaScript counts them as line terminators.
bool isLineOrParagraphSeparator(char32_t rune) { return rune == 0x2028 || rune == 0x2029; }

// Copies a string token that the scanner read, with raw '<', '>', '&',
// U+2028 and U+2029 escaped and the escapes as they stand.
void appendString(std::string_view token, std::string& out) {
  std::size_t i = 0;
  while (i < token.size()) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c == '\\') {
      const std::size_t width = token[i + 1] == 'u' ? 6 : 2;
      out.append(token.substr(i, width));
      i += width;
    } else if (c == '<' || c == '>' || c == '&') {
      appendUnicodeEscape(out, c);
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      const base::utf8::Decoded d = base::utf8::decode(token.substr(i));
      if (isLineOrParagraphSeparator(d.rune)) {
        appendUnicodeEscape(out, d.rune);
      } else {
        out.append(token.substr(i, d.width));
      }
      i += d.width;
    }
  }
}

// Copies one JSON value from a record's own text into out, compacted and
// escaped, or says where the text stops being a single JSON value.
base::Status compact(std::string_view in, std::string& out) {
  json::Scanner scanner(in);
  // Whitespace yields no token, so joining the tokens compacts the text. Tokens before a fault are
  // already in out, and the caller must remove them.
  for (json::Token token; scanner.next(token);) {
    const std::string_view bytes = in.substr(token.begin, token.end - token.begin);
    if (token.kind == json::TokenKind::kEnd) return {};
    if (token.kind == json::TokenKind::kString) {
      appendString(bytes, out);
    } else {
      out.append(bytes);
    }
  }
  // The record's own text is no secret: the words may show its bytes.
  return base::Error{json::faultWordsQuoting(scanner.fault(), in)};
}

}  // namespace

void JsonWriter::string(std::string_view bytes) {
  text_.reserve(text_.size() + bytes.size() + 2);
  text_.push_back('"');
  std::size_t pending = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  auto flush = [&] { text_.append(bytes.data() + pending, i - pending); };
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (kPlainAscii[c]) {
        ++i;
        continue;
      }
      flush();
      appendAsciiEscape(text_, c);
      pending = ++i;
      continue;
    }
    const base::utf8::Decoded d = base::utf8::decode(bytes.substr(i));
    if (d.valid && !isLineOrParagraphSeparator(d.rune)) {
      i += d.width;
      continue;
    }
    flush();
    // Only undecodable input is replaced here; a U+FFFD validly encoded in the input was passed
    // over above and is copied raw.
    appendUnicodeEscape(text_, d.valid ? d.rune : 0xFFFD);
    i += d.width;
    pending = i;
  }
  flush();
  text_.push_back('"');
}

void JsonWriter::integer(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text_.append(digits, end);
}

void JsonWriter::member(std::string_view name) {
  // Needs an open object, since back() on an empty string is undefined. A finished value never
  // ends in '{': even the string "{" ends in its quote.
  if (text_.back() != '{') text_.push_back(',');
  string(name);
  text_.push_back(':');
}

base::Status JsonWriter::marshaled(const base::Result<std::string>& json, std::string_view typeName) {
  auto refused = [&](const base::Error& error) {
    return base::Error{"json: error calling MarshalJSON for type " + std::string(typeName) + ": " + error.message};
  };
  if (!json.ok()) return refused(json.error());
  // The length before copying, to which a fault cuts the text back so that no partial value
  // remains.
  const std::size_t mark = text_.size();
  text_.reserve(mark + json.value().size() + 16);
  base::Status status = compact(json.value(), text_);
  if (status.ok()) return status;
  text_.resize(mark);
  return refused(status.error());
}

}  // namespace group::client
