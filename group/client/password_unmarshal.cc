// Decoding entries with nlohmann/json's event (SAX) parser rather than its
// document tree: events show a member given twice, which the tree would
// fold into one, keep "iterations" as the exact integer it was written as,
// and let one pass both decide which kind of entry the text is and decode
// it. The parser itself refuses invalid UTF-8, unpaired surrogate escapes
// and anything after the one value. It reads the entry's stand-in
// (json_stand_in.h), and the strings come from the entry itself.
//
// No message quotes the entry, which may be the password itself: a fault is
// named by where it is and what it is, and a member by its name only when
// that is one of the entries' own.
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "group/client/json_stand_in.h"
#include "group/client/password.h"

namespace group::client {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 2> kClientMembers = {"username", "password"};
constexpr std::array<std::string_view, 5> kPasswordMembers = {"type", "hash", "key", "salt", "iterations"};

bool isOneOf(std::string_view name, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The name among `names` that `name` equals ignoring ASCII letter case
// without being it, if any.
std::optional<std::string_view> nearName(std::string_view name, std::span<const std::string_view> names) {
  for (const std::string_view known : names) {
    if (known != name && equalIgnoringAsciiCase(known, name)) return known;
  }
  return std::nullopt;
}

// "line L, column C" of the parser's byte count, as the parser counts: a
// line feed starts a line at column 0, and the end of the text counts as
// one more character.
std::string where(std::string_view text, std::size_t bytesRead) {
  const std::string_view before = text.substr(0, std::min(bytesRead, text.size()));
  const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const auto lines = std::count(before.begin(), before.end(), '\n');
  return "line " + std::to_string(lines + 1) + ", column " + std::to_string(bytesRead - lineStart);
}

// What the parser found wrong, from its message but without the bytes that
// it quotes: the "; last read: '...'" part, which holds them, goes with all
// after it, and a control character is not named. The message is the
// parser's "[json.exception.parse_error.101] parse error at line L, column
// C: syntax error while parsing CONTEXT - WHAT...".
std::string describeSyntaxError(std::string_view what) {
  const std::size_t start = what.find("syntax error");
  if (start == std::string_view::npos) return "syntax error";
  what.remove_prefix(start);
  what = what.substr(0, what.find("; last read: '"));
  if (const std::size_t control = what.find("invalid string: control character"); control != std::string::npos) {
    return std::string(what.substr(0, control)) + "invalid string: control characters must be escaped";
  }
  return std::string(what);
}

// Reads one entry from the parser's events. Only the objects being decoded
// are followed member by member: the top-level value, and in a client entry
// its "password" object. The value of any other member, however deep, is
// passed over.
class EntryReader : public nlohmann::json_sax<Json> {
 public:
  EntryReader(std::string_view text, std::span<const std::size_t> strings, EntryKind expected)
      : text_(text), strings_(strings), expected_(expected) {}

  Entry entry;           // what was read
  std::string error;     // set when reading stopped at a fault
  bool notJson = false;  // the fault is in the text's first token, which begins no JSON value

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool binary(binary_t&) override { return scalar("binary data"); }

  bool number_integer(number_integer_t value) override { return integer(value); }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(INT64_MAX)) return integer(std::nullopt);
    return integer(static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t, const string_t& text) override {
    // A number without fraction or exponent that comes as a float is an
    // integer too large for 64 bits.
    if (text.find_first_of(".eE") == std::string::npos) return integer(std::nullopt);
    if (skipping() || slot() != Slot::kIterations) return scalar("a number");
    return fail("json: \"iterations\" must be an integer, not a number with a fraction or an exponent");
  }

  // The parser's string is the stand-in's; the value is the entry's.
  bool string(string_t&) override {
    const std::optional<std::size_t> quote = nextString();
    if (!quote) return false;
    if (skipping()) return true;
    switch (slot()) {
      case Slot::kTop:
        if (expected_ == EntryKind::kClient) return wrongType("a string");
        entry.kind = EntryKind::kPassword;
        entry.password.emplace().Key = decodeString(text_, *quote);
        return true;
      case Slot::kClientPassword: entry.password.emplace().Key = decodeString(text_, *quote); return true;
      case Slot::kType: entry.password->Type = publicString(*quote); return true;
      case Slot::kHash: entry.password->Hash = publicString(*quote); return true;
      case Slot::kKey: entry.password->Key = decodeString(text_, *quote); return true;
      case Slot::kSalt: entry.password->Salt = publicString(*quote); return true;
      case Slot::kUsername: entry.username = publicString(*quote); return true;
      case Slot::kOther: return true;
      case Slot::kIterations: break;
    }
    return wrongType("a string");
  }

  bool start_object(std::size_t) override {
    if (skipping()) return enter();
    switch (slot()) {
      case Slot::kTop:
      case Slot::kClientPassword:
        if (slot() == Slot::kClientPassword) entry.password.emplace();
        enter();
        levels_.push_back({depth_, {}, {}, false});
        return true;
      case Slot::kOther:
        enter();
        skipFrom_ = depth_;
        return true;
      default: return wrongType("an object");
    }
  }

  bool start_array(std::size_t) override {
    if (skipping()) return enter();
    if (slot() != Slot::kOther) return wrongType("an array");
    enter();
    skipFrom_ = depth_;
    return true;
  }

  bool key(string_t&) override {
    const std::optional<std::size_t> quote = nextString();
    if (!quote) return false;
    if (skipping()) return true;
    const std::string name = publicString(*quote);
    Level& level = levels_.back();
    const bool top = level.depth == 1;
    const bool known = isOneOf(name, kPasswordMembers) || (top && isOneOf(name, kClientMembers));
    if (!level.seen.insert(name).second) {
      return fail(known ? "json: member " + jsonString(name) + " is given twice"
                        : std::string("json: a member that entries do not have is given twice"));
    }
    std::optional<std::string_view> near = nearName(name, kPasswordMembers);
    if (!near && top) near = nearName(name, kClientMembers);
    if (near) {
      return fail("json: member " + jsonString(name) + " is not " + jsonString(*near) +
                  ": member names are compared exactly, letter case included");
    }
    if (top && !isOneOf(name, kClientMembers) && isOneOf(name, kPasswordMembers)) {
      if (!notMixed(EntryKind::kPassword, name)) return false;
    } else if (top && isOneOf(name, kClientMembers)) {
      if (!notMixed(EntryKind::kClient, name)) return false;
    }
    if (name == "key") level.hasKey = true;
    level.member = name;
    return true;
  }

  bool end_object() override {
    if (!skipping() && !levels_.empty() && levels_.back().depth == depth_) {
      const Level& level = levels_.back();
      if (level.depth == 1 && entry.kind == EntryKind::kUndecided) {
        // No member of either kind: a client entry with nothing in it when
        // one is asked for, otherwise a password entry without its key.
        entry.kind = expected_ == EntryKind::kClient ? EntryKind::kClient : EntryKind::kPassword;
        if (entry.kind == EntryKind::kPassword) entry.password.emplace();
      }
      const bool passwordObject = level.depth == 2 || entry.kind == EntryKind::kPassword;
      if (passwordObject && !level.hasKey) return fail("json: a password entry must have \"key\"");
      levels_.pop_back();
    }
    return leave();
  }
  bool end_array() override { return leave(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& fault) override {
    if (!error.empty()) return false;
    const std::string place = where(text_, position);
    // 406: a number too large for a double, which the parser quotes.
    if (fault.id == 406) {
      error = "json: number too large at " + place;
      return false;
    }
    const std::string what = describeSyntaxError(fault.what());
    error = "json: parse error at " + place + ": " + what;
    // Before a string, no value could have been read: any other one ends
    // the reading or opens an object, whose members begin with strings.
    notJson = next_ == 0 && what == "syntax error while parsing value - invalid literal";
    return false;
  }

 private:
  // What the next value is, by where it stands.
  enum class Slot {
    kTop,             // the whole text
    kClientPassword,  // a client entry's "password"
    kUsername,
    kType,
    kHash,
    kKey,
    kSalt,
    kIterations,
    kOther,  // a member nobody reads
  };

  struct Level {
    int depth;  // of the object, the top level being 1
    std::set<std::string> seen;
    std::string member;  // the name of the member whose value comes next
    bool hasKey;
  };

  bool skipping() const { return skipFrom_ != 0; }

  // Where the parser's next string begins in the entry.
  std::optional<std::size_t> nextString() {
    if (next_ < strings_.size()) return strings_[next_++];
    fail("json: unreadable entry");  // the parser read a string the stand-in has not: a fault of the stand-in
    return std::nullopt;
  }

  // A string whose value is no secret.
  std::string publicString(std::size_t quote) const {
    return std::string(std::string_view(decodeString(text_, quote)));
  }

  // The slot of the value that comes next.
  Slot slot() const {
    if (levels_.empty()) return Slot::kTop;
    const Level& level = levels_.back();
    const std::string& name = level.member;
    if (level.depth == 1 && entry.kind == EntryKind::kClient) {
      if (name == "username") return Slot::kUsername;
      if (name == "password") return Slot::kClientPassword;
      return Slot::kOther;
    }
    if (name == "type") return Slot::kType;
    if (name == "hash") return Slot::kHash;
    if (name == "key") return Slot::kKey;
    if (name == "salt") return Slot::kSalt;
    if (name == "iterations") return Slot::kIterations;
    return Slot::kOther;
  }

  // Records the kind that a top-level member shows, refusing an object
  // with members of both kinds.
  bool notMixed(EntryKind kind, const std::string& name) {
    std::string& first = kind == EntryKind::kClient ? firstClientMember_ : firstPasswordMember_;
    if (first.empty()) first = name;
    if (entry.kind == EntryKind::kUndecided) {
      entry.kind = kind;
      if (kind == EntryKind::kPassword) entry.password.emplace();
      return true;
    }
    if (entry.kind == kind) return true;
    return fail("json: an entry has the members of a client entry or those of a password entry, not both: " +
                jsonString(firstClientMember_) + " and " + jsonString(firstPasswordMember_));
  }

  bool enter() {
    ++depth_;
    return true;
  }
  bool leave() {
    if (skipFrom_ == depth_) skipFrom_ = 0;
    --depth_;
    return true;
  }

  bool scalar(std::string_view kind) {
    if (skipping() || slot() == Slot::kOther) return true;
    return wrongType(kind);
  }

  // An integer, or none when it is beyond the signed 64-bit range.
  bool integer(std::optional<std::int64_t> value) {
    if (skipping() || slot() == Slot::kOther) return true;
    if (slot() != Slot::kIterations) return wrongType("a number");
    if (!value) return fail("json: \"iterations\" is outside the signed 64-bit range");
    entry.password->Iterations = *value;
    return true;
  }

  bool wrongType(std::string_view kind) {
    switch (slot()) {
      case Slot::kTop:
        if (expected_ == EntryKind::kClient) {
          return fail("json: a client entry must be an object, not " + std::string(kind));
        }
        return fail("json: a password entry must be a string or an object, not " + std::string(kind));
      case Slot::kClientPassword:
        return fail("json: \"password\" must be a string or an object, not " + std::string(kind));
      case Slot::kIterations: return fail("json: \"iterations\" must be an integer, not " + std::string(kind));
      default:
        return fail("json: " + jsonString(levels_.back().member) + " must be a string, not " + std::string(kind));
    }
  }

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }

  const std::string_view text_;
  const std::span<const std::size_t> strings_;  // the stand-in's strings
  std::size_t next_ = 0;                        // how many of them the parser has read
  const EntryKind expected_;
  int depth_ = 0;     // containers open
  int skipFrom_ = 0;  // when not 0, the depth of the container being passed over
  std::vector<Level> levels_;
  std::string firstClientMember_, firstPasswordMember_;
};

// Decodes text, expecting either kind or the one given, and on a failure
// tells in notJson, when given, what decodeEntry says of it.
base::Result<Entry> decode(std::string_view text, EntryKind expected, bool* notJson = nullptr) {
  if (notJson != nullptr) *notJson = false;
  // Said here rather than in the parser's words, which differ from one of
  // its releases to the next for exactly this case.
  if (text.find_first_not_of(" \t\n\r") == std::string_view::npos) {
    return base::Error{"json: no value: the entry is empty"};
  }
  const StandIn standIn = standInFor(text);
  EntryReader reader(text, standIn.strings, expected);
  const char* const begin = standIn.text.data();
  const bool read = Json::sax_parse(begin, begin + standIn.text.size(), &reader);
  if (!read || !reader.error.empty()) {
    if (notJson != nullptr) *notJson = reader.notJson;
    return base::Error{reader.error.empty() ? std::string("json: unreadable entry") : reader.error};
  }
  if (expected == EntryKind::kPassword && reader.entry.kind == EntryKind::kClient) {
    return base::Error{"json: a client entry, not a password entry"};
  }
  if (expected == EntryKind::kClient && reader.entry.kind == EntryKind::kPassword) {
    return base::Error{"json: a password entry, not a client entry"};
  }
  return std::move(reader.entry);
}

}  // namespace

base::Result<Entry> decodeEntry(std::string_view text) { return decode(text, EntryKind::kUndecided); }

base::Result<Entry> decodeEntry(std::string_view text, bool& notJson) {
  return decode(text, EntryKind::kUndecided, &notJson);
}

base::Status Password::UnmarshalJSON(std::string_view text) {
  base::Result<Entry> decoded = decode(text, EntryKind::kPassword);
  if (!decoded.ok()) return decoded.error();
  *this = std::move(*decoded.value().password);
  return {};
}

base::Status ClientPattern::UnmarshalJSON(std::string_view text) {
  base::Result<Entry> result = decode(text, EntryKind::kClient);
  if (!result.ok()) return result.error();
  Entry& entry = result.value();
  Username = std::move(entry.username);
  decoded = entry.password ? std::make_shared<const client::Password>(std::move(*entry.password)) : nullptr;
  Password = decoded.get();
  return {};
}

}  // namespace group::client
