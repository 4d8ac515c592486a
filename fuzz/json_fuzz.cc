// The JSON writer on arbitrary bytes: a string holding them must be exactly
// one valid JSON string, free of the characters that HTML-safe escaping
// removes, and must decode, by an independent parser, to the bytes with
// each one that starts no valid UTF-8 sequence replaced by U+FFFD. The same
// bytes taken as a record's own text must be inserted when, and only when,
// they are one valid JSON value, and must then keep their meaning. Valid
// here means as the reference reads it: RFC 8259's grammar also admits a
// \u escape of an unpaired surrogate, which stands for no character; the
// writer refuses it, as it refuses invalid UTF-8 in a record's own text.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_reference.h"
#include "group/client/json_writer.h"

namespace {

using reference::isValidUtf8;
using reference::validSequence;

std::string repaired(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const std::size_t length = validSequence(bytes);
    if (length == 0) {
      out += "\xef\xbf\xbd";
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return out;
}

void checkString(std::string_view bytes) {
  group::client::JsonWriter writer;
  writer.string(bytes);
  const std::string& text = writer.text();
  FUZZ_CHECK(text.size() >= 2 && text.front() == '"' && text.back() == '"');
  FUZZ_CHECK(isValidUtf8(text));
  for (const char c : text) {
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != '<' && c != '>' && c != '&');
  }
  FUZZ_CHECK(text.find("\xe2\x80\xa8") == std::string::npos && text.find("\xe2\x80\xa9") == std::string::npos);

  const nlohmann::json decoded = nlohmann::json::parse(text, nullptr, false);
  FUZZ_CHECK(!decoded.is_discarded() && decoded.is_string());
  FUZZ_CHECK(decoded.get<std::string>() == repaired(bytes));
}

bool hasSpaceOutsideStrings(std::string_view json) {
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return true;
    }
  }
  return false;
}

void checkMarshaled(std::string_view bytes) {
  group::client::JsonWriter writer;
  writer.beginObject();
  writer.member("v");
  const base::Status status = writer.marshaled(std::string(bytes), "T");
  // nlohmann/json takes a zero byte for the end of its input; JSON allows
  // one nowhere, neither raw in a string nor between tokens.
  // nlohmann/json also passes over a byte order mark, which a record's
  // text may not begin with.
  if (bytes.find('\0') != std::string_view::npos || bytes.starts_with("\xef\xbb\xbf")) {
    FUZZ_CHECK(!status.ok() && writer.text() == "{\"v\":");
    return;
  }
  nlohmann::json reference;
  bool valid = true;
  try {
    reference = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::out_of_range&) {
    return;  // a number beyond a double's range: valid JSON that the reference cannot hold
  } catch (const nlohmann::json::exception&) {
    valid = false;
  }
  FUZZ_CHECK(status.ok() == valid);
  if (!valid) {
    FUZZ_CHECK(writer.text() == "{\"v\":");
    return;
  }
  const std::string_view inserted = std::string_view(writer.text()).substr(5);
  FUZZ_CHECK(!hasSpaceOutsideStrings(inserted));
  FUZZ_CHECK(inserted.find_first_of("<>&") == std::string_view::npos);
  FUZZ_CHECK(inserted.find("\xe2\x80\xa8") == std::string_view::npos);
  FUZZ_CHECK(inserted.find("\xe2\x80\xa9") == std::string_view::npos);
  const nlohmann::json again = nlohmann::json::parse(inserted, nullptr, false);
  FUZZ_CHECK(!again.is_discarded() && again == reference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkString(bytes);
  checkMarshaled(bytes);
  return 0;
}
