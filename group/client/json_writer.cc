#include "group/client/json_writer.h"

#include <array>
#include <charconv>
#include <vector>

#include "base/hex.h"
#include "base/utf8.h"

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

bool isLineOrParagraphSeparator(char32_t rune) { return rune == 0x2028 || rune == 0x2029; }

// Copies one JSON value from a record's own text into out, compacted and
// escaped, or says where the text stops being a single JSON value.
class Compactor {
 public:
  Compactor(std::string_view in, std::string& out) : in_(in), out_(out) {}

  base::Status run() {
    skipSpace();
    // Each turn copies a value, or the opening of a container whose first
    // member or element is then due, and then what closes and separates up
    // to the next value that is due.
    for (bool more = true; more;) {
      bool opened = false;
      if (!beginValue(opened)) return failure();
      if (!opened && !closeAfterValue(more)) return failure();
    }
    return {};
  }

 private:
  bool done() const { return pos_ >= in_.size(); }

  static char closing(char opening) { return opening == '{' ? '}' : ']'; }

  // A value where one is due: a whole scalar or empty container, or the
  // opening of one whose first member or element is then due (`opened`).
  bool beginValue(bool& opened) {
    if (done()) return fail(nullptr);
    const char c = in_[pos_];
    if (c != '{' && c != '[') return scalar();
    out_.push_back(c);
    ++pos_;
    skipSpace();
    if (!done() && in_[pos_] == closing(c)) {
      out_.push_back(closing(c));
      ++pos_;
      return true;
    }
    open_.push_back(c);
    opened = true;
    return c == '[' || key();
  }

  // After a value: the brackets that close after it, then either a comma
  // and, in an object, the next member's name (a value is due), or the end
  // of the text (`more` becomes false).
  bool closeAfterValue(bool& more) {
    skipSpace();
    while (!open_.empty() && !done() && in_[pos_] == closing(open_.back())) {
      out_.push_back(in_[pos_]);
      ++pos_;
      open_.pop_back();
      skipSpace();
    }
    if (open_.empty()) {
      more = false;
      return done() || fail("after top-level value");
    }
    if (done()) return fail(nullptr);
    if (in_[pos_] != ',') return fail(open_.back() == '{' ? "after object value" : "after array element");
    out_.push_back(',');
    ++pos_;
    skipSpace();
    return open_.back() == '[' || key();
  }

  void skipSpace() {
    while (!done() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) ++pos_;
  }

  // A member name and its colon; the value follows.
  bool key() {
    if (done() || in_[pos_] != '"') return fail(done() ? nullptr : "looking for beginning of object key string");
    if (!string()) return false;
    skipSpace();
    if (done() || in_[pos_] != ':') return fail(done() ? nullptr : "after object key");
    out_.push_back(':');
    ++pos_;
    skipSpace();
    return true;
  }

  bool scalar() {
    const char c = in_[pos_];
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    for (std::string_view literal : {"true", "false", "null"}) {
      if (c != literal[0]) continue;
      for (char expected : literal) {
        if (done()) return fail(nullptr);
        if (in_[pos_] != expected) return fail("in literal");
        out_.push_back(expected);
        ++pos_;
      }
      return true;
    }
    return fail("looking for beginning of value");
  }

  bool string() {
    out_.push_back('"');
    ++pos_;
    for (;;) {
      if (done()) return fail(nullptr);
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        out_.push_back('"');
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("in string literal");
      if (c == '\\') {
        if (!escape()) return false;
        continue;
      }
      if (c == '<' || c == '>' || c == '&') {
        appendUnicodeEscape(out_, c);
        ++pos_;
        continue;
      }
      if (c < 0x80) {
        out_.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      const base::utf8::Decoded d = base::utf8::decode(in_.substr(pos_));
      if (!d.valid) return fail("in string literal");
      if (isLineOrParagraphSeparator(d.rune)) {
        appendUnicodeEscape(out_, d.rune);
      } else {
        out_.append(in_.substr(pos_, d.width));
      }
      pos_ += d.width;
    }
  }

  // An escape sequence inside a string, copied as it stands. A surrogate
  // may only be escaped as the high half of a pair whose low half the next
  // escape gives: an unpaired half stands for no character, and readers of
  // the entry would refuse it.
  bool escape() {
    const std::size_t start = pos_;
    char32_t unit = 0;
    if (!escapeCode(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return unpaired(start);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (done()) return fail(nullptr);
      if (in_.substr(pos_, 2) != "\\u") return unpaired(start);
      char32_t low = 0;
      if (!escapeCode(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return unpaired(start);
    }
    out_.append(in_.substr(start, pos_ - start));
    return true;
  }

  // Reads one escape sequence; unit receives the value of a \u escape and
  // is 0 for the others.
  bool escapeCode(char32_t& unit) {
    ++pos_;
    if (done()) return fail(nullptr);
    const char c = in_[pos_++];
    unit = 0;
    if (c == 'u') {
      for (int i = 0; i < 4; ++i, ++pos_) {
        if (done()) return fail(nullptr);
        const int digit = base::hexDigitValue(in_[pos_]);
        if (digit < 0) return fail("in \\u hexadecimal character escape");
        unit = unit << 4 | static_cast<char32_t>(digit);
      }
    } else if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) {
      --pos_;
      return fail("in string escape code");
    }
    return true;
  }

  bool unpaired(std::size_t escapeStart) {
    reason_ = "unpaired surrogate " + std::string(in_.substr(escapeStart, 6)) + " in \\u hexadecimal character escape";
    return false;
  }

  bool number() {
    const std::size_t start = pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (!done() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (in_[pos_] == '-') ++pos_;
    if (!done() && in_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return fail(done() ? nullptr : "in numeric literal");
    }
    if (!done() && in_[pos_] == '.') {
      ++pos_;
      if (!digits()) return fail(done() ? nullptr : "after decimal point in numeric literal");
    }
    if (!done() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (!done() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digits()) return fail(done() ? nullptr : "in exponent of numeric literal");
    }
    out_.append(in_.substr(start, pos_ - start));
    return true;
  }

  // Records why the text is not one JSON value; a null context means that
  // the text ended too early.
  bool fail(const char* context) {
    if (context == nullptr) {
      reason_ = "unexpected end of JSON input";
    } else {
      const auto c = static_cast<unsigned char>(in_[pos_]);
      reason_ = "invalid character ";
      if (c >= 0x20 && c < 0x7F) {
        reason_ += '\'';
        reason_ += static_cast<char>(c);
        reason_ += '\'';
      } else {
        reason_ += "0x";
        reason_ += base::kHexDigits[c >> 4];
        reason_ += base::kHexDigits[c & 0xF];
      }
      reason_ += ' ';
      reason_ += context;
    }
    return false;
  }

  base::Status failure() const { return base::Error{reason_}; }

  std::string_view in_;
  std::string& out_;
  std::vector<char> open_;  // the enclosing '{' and '[' of the current position
  std::size_t pos_ = 0;
  std::string reason_;
};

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
    appendUnicodeEscape(text_, d.valid ? d.rune : 0xFFFD);
    i += d.width;
    pending = i;
  }
  flush();
  text_.push_back('"');
}

void JsonWriter::integer(std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text_.append(digits, end);
}

void JsonWriter::member(std::string_view name) {
  if (text_.back() != '{') text_.push_back(',');
  string(name);
  text_.push_back(':');
}

base::Status JsonWriter::marshaled(const base::Result<std::string>& json, std::string_view typeName) {
  auto refused = [&](const base::Error& error) {
    return base::Error{"json: error calling MarshalJSON for type " + std::string(typeName) + ": " + error.message};
  };
  if (!json.ok()) return refused(json.error());
  const std::size_t mark = text_.size();
  text_.reserve(mark + json.value().size() + 16);
  base::Status status = Compactor(json.value(), text_).run();
  if (status.ok()) return status;
  text_.resize(mark);
  return refused(status.error());
}

}  // namespace group::client
