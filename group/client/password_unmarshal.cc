// Decoding entries with nlohmann/json's event (SAX) parser rather than its
// document tree: events show a member given twice, which the tree would
// fold into one, and keep "iterations" as the exact integer it was written
// as. The parser itself refuses invalid UTF-8, unpaired surrogate escapes
// and anything after the one value.
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "group/client/password.h"

namespace group::client {
namespace {

using Json = nlohmann::json;

// A parser message as one printable line: its "[json.exception...] " tag
// dropped, and bytes outside printable ASCII (the parser quotes the raw
// bytes it last read) written as \xNN.
std::string describeParseError(std::string_view what) {
  if (const std::size_t tag = what.find("] "); !what.empty() && what[0] == '[' && tag != std::string_view::npos) {
    what.remove_prefix(tag + 2);
  }
  std::string line = "json: ";
  for (const char c : what) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      line += c;
    } else {
      line += "\\x";
      line += "0123456789abcdef"[byte >> 4];
      line += "0123456789abcdef"[byte & 0xF];
    }
  }
  return line;
}

// Reads one entry from the parser's events. Only the objects being decoded
// are followed member by member: the top-level value, and in a client entry
// its "password" object. The value of any other member, however deep, is
// passed over.
class EntryReader : public nlohmann::json_sax<Json> {
 public:
  // Decodes a client entry when clientEntry is set, a password entry
  // otherwise.
  explicit EntryReader(bool clientEntry) : clientEntry_(clientEntry) {}

  Password password;         // the password entry, or a client entry's "password"
  bool hasPassword = false;  // a client entry's "password" was given
  std::string username;      // a client entry's "username"
  std::string error;         // set when reading stopped at a fault

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool binary(binary_t&) override { return scalar("binary data"); }

  bool number_integer(number_integer_t value) override { return integer(value, ""); }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(INT64_MAX)) return integer(std::nullopt, std::to_string(value));
    return integer(static_cast<std::int64_t>(value), "");
  }
  bool number_float(number_float_t, const string_t& text) override {
    // A number without fraction or exponent that comes as a float is an
    // integer too large for 64 bits.
    if (text.find_first_of(".eE") == std::string::npos) return integer(std::nullopt, text);
    if (skipping() || !slotIs(Slot::kIterations)) return scalar("a number");
    return fail("json: \"iterations\" must be an integer, not " + text);
  }

  bool string(string_t& value) override {
    if (skipping()) return true;
    switch (slot()) {
      case Slot::kTopPassword:
      case Slot::kClientPassword:
        password.Key = value;
        hasPassword = true;
        return true;
      case Slot::kType: password.Type = value; return true;
      case Slot::kHash: password.Hash = value; return true;
      case Slot::kKey: password.Key = value; return true;
      case Slot::kSalt: password.Salt = value; return true;
      case Slot::kUsername: username = value; return true;
      case Slot::kOther: return true;
      default: return wrongType("a string");
    }
  }

  bool start_object(std::size_t) override {
    ++depth_;
    if (skipping()) return true;
    switch (slot(depth_ - 1)) {
      case Slot::kTopPassword:
      case Slot::kTopClient:
      case Slot::kClientPassword:
        if (slot(depth_ - 1) == Slot::kClientPassword) hasPassword = true;
        levels_.push_back({depth_, {}, {}});
        return true;
      case Slot::kOther: skipFrom_ = depth_; return true;
      default: return wrongType("an object", depth_ - 1);
    }
  }

  bool start_array(std::size_t) override {
    ++depth_;
    if (skipping()) return true;
    if (slot(depth_ - 1) == Slot::kOther) {
      skipFrom_ = depth_;
      return true;
    }
    return wrongType("an array", depth_ - 1);
  }

  bool key(string_t& name) override {
    if (skipping()) return true;
    Level& level = levels_.back();
    if (!level.seen.insert(name).second) return fail("json: member " + jsonString(name) + " is given twice");
    level.member = name;
    return true;
  }

  bool end_object() override { return endContainer(); }
  bool end_array() override { return endContainer(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& fault) override {
    if (error.empty()) error = describeParseError(fault.what());
    return false;
  }

 private:
  // What the next value is, by where it stands.
  enum class Slot {
    kTopPassword,     // the whole text, read as a password entry
    kTopClient,       // the whole text, read as a client entry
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
  };

  bool skipping() const { return skipFrom_ != 0; }

  // The slot of a value that starts at `depth` containers deep.
  Slot slot(int depth) const {
    if (depth == 0) return clientEntry_ ? Slot::kTopClient : Slot::kTopPassword;
    const Level& level = levels_.back();
    const std::string& name = level.member;
    if (clientEntry_ && level.depth == 1) {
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
  Slot slot() const { return slot(depth_); }
  bool slotIs(Slot wanted) const { return slot() == wanted; }

  bool endContainer() {
    if (skipFrom_ == depth_) {
      skipFrom_ = 0;
    } else if (!skipping() && !levels_.empty() && levels_.back().depth == depth_) {
      levels_.pop_back();
    }
    --depth_;
    return true;
  }

  bool scalar(std::string_view kind) {
    if (skipping() || slotIs(Slot::kOther)) return true;
    return wrongType(kind);
  }

  // An integer, or one beyond the signed 64-bit range written as `text`.
  bool integer(std::optional<std::int64_t> value, const std::string& text) {
    if (skipping() || slotIs(Slot::kOther)) return true;
    if (!slotIs(Slot::kIterations)) return wrongType("a number");
    if (!value) return fail("json: \"iterations\" is outside the signed 64-bit range: " + text);
    password.Iterations = *value;
    return true;
  }

  bool wrongType(std::string_view kind) { return wrongType(kind, depth_); }
  bool wrongType(std::string_view kind, int depth) {
    switch (slot(depth)) {
      case Slot::kTopPassword:
        return fail("json: a password entry must be a string or an object, not " + std::string(kind));
      case Slot::kTopClient: return fail("json: a client entry must be an object, not " + std::string(kind));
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

  const bool clientEntry_;
  int depth_ = 0;     // containers open
  int skipFrom_ = 0;  // when not 0, the depth of the container being passed over
  std::vector<Level> levels_;
};

// Reads text with reader; fails with the reader's message.
base::Status read(std::string_view text, EntryReader& reader) {
  // Said here rather than in the parser's words, which differ from one of
  // its releases to the next for exactly this case.
  if (text.find_first_not_of(" \t\n\r") == std::string_view::npos) {
    return base::Error{"json: no value: the entry is empty"};
  }
  const bool read = Json::sax_parse(text.begin(), text.end(), &reader);
  if (!read || !reader.error.empty()) {
    return base::Error{reader.error.empty() ? std::string("json: unreadable entry") : reader.error};
  }
  return {};
}

}  // namespace

base::Status Password::UnmarshalJSON(std::string_view text) {
  EntryReader reader(false);
  if (base::Status status = read(text, reader); !status.ok()) return status;
  *this = std::move(reader.password);
  return {};
}

base::Status ClientPattern::UnmarshalJSON(std::string_view text) {
  EntryReader reader(true);
  if (base::Status status = read(text, reader); !status.ok()) return status;
  Username = std::move(reader.username);
  decoded = reader.hasPassword ? std::make_shared<const client::Password>(std::move(reader.password)) : nullptr;
  Password = decoded.get();
  return {};
}

bool isClientEntry(std::string_view text) {
  const Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  return value.is_object() && (value.contains("username") || value.contains("password"));
}

}  // namespace group::client
