// decodeEntry on arbitrary bytes, against nlohmann/json as an independent
// parser: both accept or both refuse the syntax, an accepted entry holds the
// fields that nlohmann/json reads in it, and where both rules stop at the
// same byte (the end, or a one-byte token) the place is the same. Every
// accepted entry, written again, decodes to the same record, and the search
// for a client entry's user in its text finds that entry.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "group/client/entry_reader.h"
#include "group/client/entry_search.h"
#include "group/client/json_scan.h"

namespace {

using group::client::DecodedEntry;
using group::client::Entry;
using group::client::EntryKind;
using group::client::Password;
using Json = nlohmann::json;

bool same(const Password& a, const Password& b) {
  return a.Type == b.Type && a.Hash == b.Hash && a.Key == b.Key && a.Salt == b.Salt && a.Iterations == b.Iterations;
}

// Where nlohmann/json stopped, if it did, and the token it last read.
struct Stop : nlohmann::json_sax<Json> {
  bool stopped = false;
  std::size_t position = 0;  // bytes read, the one at fault included
  std::size_t tokenLength = 0;
  bool wholeToken = false;
  bool tooLarge = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& fault) override {
    stopped = true;
    position = at;
    // A token it read whole, or a byte that begins none.
    const std::string_view what = fault.what();
    wholeToken =
        what.find("unexpected") != std::string_view::npos || what.find("invalid literal") != std::string_view::npos;
    tokenLength = token.size();
    tooLarge = fault.id == 406;
    return false;
  }
};

// The reader's "line L, column C" of the byte at offset.
std::string where(std::string_view text, std::size_t offset) {
  return group::client::json::lineAndColumn(text, offset);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string stringMember(const Json& object, const char* name) {
  return object.contains(name) ? object[name].get<std::string>() : std::string();
}

// The password entry that nlohmann/json reads in a string or an object.
Password passwordIn(const Json& value) {
  Password password;
  if (value.is_string()) {
    password.Key = base::secretFrom(value.get<std::string>());
    return password;
  }
  password.Type = stringMember(value, "type");
  password.Hash = stringMember(value, "hash");
  password.Key = base::secretFrom(stringMember(value, "key"));
  password.Salt = stringMember(value, "salt");
  password.Iterations = value.contains("iterations") ? value["iterations"].get<std::int64_t>() : 0;
  return password;
}

void checkAgainstTheOracle(std::string_view text, const DecodedEntry& entry) {
  Stop stop;
  Json::sax_parse(text.begin(), text.end(), &stop);
  const bool blank = text.find_first_not_of(" \t\n\r") == std::string_view::npos;
  if (entry.ok()) {
    FUZZ_CHECK(!stop.stopped);
    const Json value = Json::parse(text);
    const Entry& read = entry.value();
    if (read.kind == EntryKind::kPassword) {
      FUZZ_CHECK(read.password && same(*read.password, passwordIn(value)));
      return;
    }
    FUZZ_CHECK(read.username == stringMember(value, "username"));
    FUZZ_CHECK(read.password.has_value() == value.contains("password"));
    if (read.password) FUZZ_CHECK(same(*read.password, passwordIn(value["password"])));
    return;
  }
  const std::string& message = entry.error().message;
  const bool syntax = startsWith(message, "json: parse error at ") || startsWith(message, "json: number too large at ");
  if (syntax || blank) FUZZ_CHECK(stop.stopped);
  if (!stop.stopped) return;  // a rule of entries, not of JSON
  // A text that is not JSON is told so before any rule of entries.
  if (!stop.tooLarge) FUZZ_CHECK(blank || startsWith(message, "json: parse error at "));
  if (stop.tooLarge && startsWith(message, "json: number too large at ")) {
    FUZZ_CHECK(message == "json: number too large at " + where(text, stop.position - 1));
  }
  // The reader stops at the byte at fault, where nlohmann/json reads a
  // whole token first: the same place when the text ends too early, and
  // when nlohmann/json stopped at a one-byte token it read whole. Where
  // nlohmann/json stopped at a number too large, the syntax fault lies
  // after it.
  if (!startsWith(message, "json: parse error at ") || stop.tooLarge) return;
  // nlohmann/json reads on into a byte order mark that breaks off.
  if (startsWith(text, "\xef") && !startsWith(text, "\xef\xbb\xbf")) return;
  const bool ended = message.ends_with(": unexpected end of JSON input");
  if (ended) FUZZ_CHECK(stop.position == text.size() + 1);
  if (ended || (stop.tokenLength == 1 && stop.wholeToken)) {
    FUZZ_CHECK(startsWith(message, "json: parse error at " + where(text, stop.position - 1) + ": "));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const DecodedEntry entry = group::client::decodeEntry(text);
  // nlohmann/json takes a zero byte for the end of its input; JSON allows
  // one nowhere.
  if (text.find('\0') == std::string_view::npos) checkAgainstTheOracle(text, entry);
  // The search reads any bytes; a text that is one client entry holds that
  // entry for its user, when it names one, and no other: nothing inside a
  // client entry is one.
  const base::Result<std::optional<Entry>> bob = group::client::findClientEntry(text, "bob");
  if (bob.ok() && bob.value()) FUZZ_CHECK(bob.value()->username == "bob" && bob.value()->password);
  if (!entry.ok()) return 0;

  const Entry& read = entry.value();
  if (read.kind == EntryKind::kClient && read.password && !read.username.empty()) {
    const base::Result<std::optional<Entry>> found = group::client::findClientEntry(text, read.username);
    FUZZ_CHECK(found.ok() && found.value());
    FUZZ_CHECK(found.value()->username == read.username && same(*found.value()->password, *read.password));
  }
  // A client entry with neither member is written as {}, which names no
  // kind: there is nothing to read back.
  if (read.kind == EntryKind::kClient && read.username.empty() && !read.password) return 0;
  const base::Result<std::string> again = read.kind == EntryKind::kPassword
                                              ? group::client::marshal(*read.password)
                                              : group::client::marshal(group::client::ClientPattern{
                                                    read.username, read.password ? &*read.password : nullptr});
  FUZZ_CHECK(again.ok());
  const DecodedEntry decoded = group::client::decodeEntry(again.value());
  FUZZ_CHECK(decoded.ok() && decoded.value().kind == read.kind);
  // An empty user name is left out when written, as it decodes: the same.
  FUZZ_CHECK(decoded.value().username == read.username);
  FUZZ_CHECK(decoded.value().password.has_value() == read.password.has_value());
  if (read.password) FUZZ_CHECK(same(*decoded.value().password, *read.password));
  return 0;
}
