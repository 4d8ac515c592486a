// A recursive walk over the scanner's tokens through the objects being
// decoded: the top-level value, and in a client entry its "password"
// object. The value of any other member, however deep, is passed over
// token by token, without recursion. After the first fault of an entry's
// rules the rest of the text is still scanned: a syntax fault in it is
// told instead.
#include "group/client/entry_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include "group/client/json_scan.h"

namespace group::client {
namespace {

using json::Token;
using json::TokenKind;

constexpr std::array<std::string_view, 2> kClientMembers = {"username", "password"};
constexpr std::array<std::string_view, 5> kPasswordMembers = {"type", "hash", "key", "salt", "iterations"};

bool isOneOf(std::string_view name, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The name among `names` that `name` equals ignoring ASCII letter case
// without being it, if any.
std::optional<std::string_view> nearName(std::string_view name, std::span<const std::string_view> names) {
  for (const std::string_view known : names) {
    if (known != name && equalIgnoringAsciiCase(known, name)) return known;
  }
  return std::nullopt;
}

// Whether a number is beyond the range of a double (not merely too small).
// strtod reads it as the C locale has numbers, the only one the programs
// run in; std::from_chars has no double in every standard library.
bool tooLargeForDouble(std::string_view number) {
  if (!mayBeTooLargeForDouble(number)) return false;
  const std::string digits(number);
  errno = 0;
  const double value = std::strtod(digits.c_str(), nullptr);
  return errno == ERANGE && std::isinf(value);
}

const char* kindOf(TokenKind kind) {
  switch (kind) {
    case TokenKind::kBeginObject: return "an object";
    case TokenKind::kBeginArray: return "an array";
    case TokenKind::kString: return "a string";
    case TokenKind::kNumber: return "a number";
    case TokenKind::kTrue:
    case TokenKind::kFalse: return "a boolean";
    default: return "null";
  }
}

// The names an object has given: where a name has no escape, its bytes in
// the text; otherwise its decoded bytes, kept in the wiping type, since a
// member's name is part of the entry too.
class Names {
 public:
  // The name of a string token read from text, and whether it is new.
  std::pair<std::string_view, bool> add(std::string_view text, const Token& token) {
    std::string_view name = text.substr(token.begin + 1, token.end - token.begin - 2);
    if (name.find('\\') != std::string_view::npos) {
      json::decodeString(text, token, decoded_.emplace_back());
      name = base::view(decoded_.back());
    }
    return {name, seen_.insert(name).second};
  }

 private:
  std::set<std::string_view> seen_;
  std::deque<base::Secret> decoded_;  // a deque keeps each where it is as it grows
};

// Reads the entry that a text holds from begin to end; its messages name
// the text's own places, and have no "json: " ahead of them.
class EntryReader {
 public:
  EntryReader(std::string_view text, std::size_t begin, std::size_t end, json::Positions& positions,
              std::span<const TextSpan> passable)
      : text_(text.substr(begin, end - begin)),
        begin_(begin),
        positions_(positions),
        passable_(passable),
        scanner_(text_) {
    scanner_.skipByteOrderMark();
  }

  DecodedEntry read() {
    Token token;
    if (next(token) && topLevel(token) && next(token)) {
      entry_.kind = kind_.value_or(EntryKind::kPassword);
      return std::move(entry_);
    }
    // A text that is not JSON is told so before any rule of entries.
    while (!syntaxFaulted_ && next(token) && token.kind != TokenKind::kEnd) {
    }
    return std::move(error_);
  }

 private:
  // What the next value is, by the member it is the value of; kSkipped for a
  // member that entries do not have, whose value is skipped.
  enum class Slot { kUsername, kClientPassword, kType, kHash, kKey, kSalt, kIterations, kSkipped };

  // The next token. A syntax fault ends the reading, and a number too
  // large for a double, in any value, is a fault of the entry.
  bool next(Token& token) {
    if (!scanner_.next(token)) return syntaxFault();
    if (token.kind == TokenKind::kString) sawString_ = true;
    if (!faulted_ && token.kind == TokenKind::kNumber && tooLargeForDouble(bytes(token))) {
      return fail("number too large at " + place(token.end - 1));
    }
    return true;
  }

  bool topLevel(const Token& token) {
    if (token.kind == TokenKind::kString) {
      kind_ = EntryKind::kPassword;
      json::decodeString(text_, token, entry_.password.emplace().Key);
      return true;
    }
    if (token.kind == TokenKind::kBeginObject) return object(true);
    return fail("a password entry must be a string or an object, not " + std::string(kindOf(token.kind)));
  }

  // The members of an object after its '{': the entry itself (top), or a
  // client entry's password object.
  bool object(bool top) {
    Names seen;
    bool hasKey = false;
    Token token;
    for (;;) {
      if (!next(token)) return false;
      if (token.kind == TokenKind::kEndObject) break;
      if (token.kind == TokenKind::kValueSeparator && !next(token)) return false;
      bool isNew = false;
      std::tie(name_, isNew) = seen.add(text_, token);
      const std::string_view name = name_;
      if (!member(name, top, isNew)) return false;
      if (name == "key") hasKey = true;
      const Slot slot = slotOf(name, top);
      if (!next(token) || !next(token)) return false;  // the colon, then the value
      if (!value(slot, token)) return false;
    }
    if (top && !kind_) {
      kind_ = EntryKind::kPassword;
      entry_.password.emplace();
    }
    if ((!top || kind_ == EntryKind::kPassword) && !hasKey) return fail("a password entry must have \"key\"");
    return true;
  }

  // A member's name: given once, not a known name in other letter case, and
  // at the top level of one kind of entry.
  bool member(std::string_view name, bool top, bool isNew) {
    const bool known = isOneOf(name, kPasswordMembers) || (top && isOneOf(name, kClientMembers));
    if (!isNew) {
      return fail(known ? "member " + jsonString(name) + " is given twice"
                        : std::string("a member that entries do not have is given twice"));
    }
    std::optional<std::string_view> near = nearName(name, kPasswordMembers);
    if (!near && top) near = nearName(name, kClientMembers);
    if (near) return fail("a member's name differs from " + jsonString(*near) + " in letter case alone");
    if (!top) return true;
    if (isOneOf(name, kClientMembers)) return recordKind(EntryKind::kClient, name);
    if (isOneOf(name, kPasswordMembers)) return recordKind(EntryKind::kPassword, name);
    return true;
  }

  // Records the kind that a top-level member shows, refusing an object
  // with members of both kinds.
  bool recordKind(EntryKind kind, std::string_view name) {
    std::string& first = kind == EntryKind::kClient ? firstClientMember_ : firstPasswordMember_;
    if (first.empty()) first = name;
    if (!kind_) {
      kind_ = kind;
      if (kind == EntryKind::kPassword) entry_.password.emplace();
      return true;
    }
    if (kind_ == kind) return true;
    return fail("an entry has the members of a client entry or those of a password entry, not both: " +
                jsonString(firstClientMember_) + " and " + jsonString(firstPasswordMember_));
  }

  Slot slotOf(std::string_view name, bool top) const {
    if (top && kind_ == EntryKind::kClient) {
      if (name == "username") return Slot::kUsername;
      if (name == "password") return Slot::kClientPassword;
      return Slot::kSkipped;
    }
    if (name == "type") return Slot::kType;
    if (name == "hash") return Slot::kHash;
    if (name == "key") return Slot::kKey;
    if (name == "salt") return Slot::kSalt;
    if (name == "iterations") return Slot::kIterations;
    return Slot::kSkipped;
  }

  bool value(Slot slot, const Token& token) {
    switch (slot) {
      case Slot::kSkipped: return skip(token);
      case Slot::kIterations: return iterations(token);
      case Slot::kClientPassword:
        if (token.kind == TokenKind::kString) {
          json::decodeString(text_, token, entry_.password.emplace().Key);
          return true;
        }
        if (token.kind == TokenKind::kBeginObject) {
          entry_.password.emplace();
          return object(false);
        }
        return fail("\"password\" must be a string or an object, not " + std::string(kindOf(token.kind)));
      case Slot::kKey:
        if (token.kind != TokenKind::kString) return notAString(token);
        json::decodeString(text_, token, entry_.password->Key);
        return true;
      case Slot::kUsername: return publicString(token, entry_.username);
      case Slot::kType: return publicString(token, entry_.password->Type);
      case Slot::kHash: return publicString(token, entry_.password->Hash);
      case Slot::kSalt: return publicString(token, entry_.password->Salt);
    }
    return false;  // not reached: each slot has its case
  }

  // A string member of the entry that is no secret, into its field.
  bool publicString(const Token& token, std::string& field) {
    if (token.kind != TokenKind::kString) return notAString(token);
    json::decodeString(text_, token, value_);
    field.assign(base::view(value_));
    return true;
  }

  bool notAString(const Token& token) {
    return fail(jsonString(name_) + " must be a string, not " + kindOf(token.kind));
  }

  bool iterations(const Token& token) {
    if (token.kind != TokenKind::kNumber) {
      return fail("\"iterations\" must be an integer, not " + std::string(kindOf(token.kind)));
    }
    const std::string_view number = bytes(token);
    if (number.find_first_of(".eE") != std::string_view::npos) {
      return fail("\"iterations\" must be an integer, not a number with a fraction or an exponent");
    }
    std::int64_t count = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), count).ec != std::errc{}) {
      return fail("\"iterations\" is outside the signed 64-bit range");
    }
    entry_.password->Iterations = count;
    return true;
  }

  // Passes over a value nobody reads, whose first token is given.
  bool skip(Token token) {
    std::size_t open = 0;
    for (;;) {
      if (token.kind == TokenKind::kBeginObject && passOver(token)) {
        // read whole
      } else if (token.kind == TokenKind::kBeginObject || token.kind == TokenKind::kBeginArray) {
        ++open;
      } else if (token.kind == TokenKind::kEndObject || token.kind == TokenKind::kEndArray) {
        --open;
      }
      if (open == 0) return true;
      if (!next(token)) return false;
    }
  }

  // Passes over the object that token begins when it is one of passable_;
  // the objects are met in the order of the text.
  bool passOver(const Token& token) {
    const std::size_t at = begin_ + token.begin;
    while (nextPassable_ < passable_.size() && passable_[nextPassable_].begin < at) ++nextPassable_;
    if (nextPassable_ == passable_.size() || passable_[nextPassable_].begin != at) return false;
    scanner_.passOver(passable_[nextPassable_].end - begin_);
    return true;
  }

  bool syntaxFault() {
    const json::Fault& fault = scanner_.fault();
    const bool invalid = fault.kind == json::Fault::Kind::kInvalidCharacter;
    const bool literal = fault.place == json::Place::kLiteral;
    const bool letterForValue = fault.place == json::Place::kValue && invalid &&
                                std::string_view("]}:,").find(text_[fault.offset]) == std::string_view::npos;
    const bool notJson = !sawString_ && (literal || letterForValue) && !partialByteOrderMark();
    syntaxFaulted_ = true;
    error_ = {notJson ? EntryError::Kind::kNotJson : EntryError::Kind::kFault,
              json::parseError(fault, positions_.of(begin_ + fault.offset))};
    return false;
  }

  // A text that begins as a byte order mark does and then breaks off is
  // one that was meant as JSON.
  bool partialByteOrderMark() const {
    return !text_.empty() && text_[0] == '\xef' && !text_.starts_with("\xef\xbb\xbf");
  }

  std::string_view bytes(const Token& token) const { return text_.substr(token.begin, token.end - token.begin); }

  // The text's own "line L, column C" of an offset into the entry.
  std::string place(std::size_t offset) { return json::words(positions_.of(begin_ + offset)); }

  // The entry's first fault; only a syntax fault can follow it.
  bool fail(std::string message) {
    faulted_ = true;
    error_ = {EntryError::Kind::kFault, std::move(message)};
    return false;
  }

  const std::string_view text_;  // the entry's own bytes
  const std::size_t begin_;      // where they stand in the text
  json::Positions& positions_;
  const std::span<const TextSpan> passable_;
  std::size_t nextPassable_ = 0;  // the first of passable_ not yet behind
  json::Scanner scanner_;
  Entry entry_;
  std::optional<EntryKind> kind_;  // once a member or the value shows it
  std::string_view name_;          // the member name last read
  base::Secret value_;             // a public member's value, decoded before it goes to its field
  std::string firstClientMember_, firstPasswordMember_;
  bool sawString_ = false;
  bool faulted_ = false;
  bool syntaxFaulted_ = false;
  EntryError error_;
};

}  // namespace

// Without an exponent and with at most 308 digits before any point, a
// number is below 10^308.
bool mayBeTooLargeForDouble(std::string_view number) {
  const std::size_t sign = number.starts_with('-') ? 1 : 0;
  return number.find_first_of("eE") != std::string_view::npos || number.substr(0, number.find('.')).size() > 308 + sign;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

DecodedEntry decodeEntry(std::string_view text) {
  if (text.find_first_not_of(" \t\n\r") == std::string_view::npos) {
    return EntryError{EntryError::Kind::kFault, "json: no value: the entry is empty"};
  }
  json::Positions positions(text);
  DecodedEntry entry = EntryReader(text, 0, text.size(), positions, {}).read();
  if (entry.ok()) return entry;
  return EntryError{entry.error().kind, "json: " + entry.error().message};
}

DecodedEntry decodeEntryWithin(std::string_view text, std::size_t begin, std::size_t end, json::Positions& positions,
                               std::span<const TextSpan> passable) {
  return EntryReader(text, begin, end, positions, passable).read();
}

}  // namespace group::client
