// The one JSON writer behind every printed entry: compact text, HTML-safe
// escaping, lowercase hex in escapes, and invalid UTF-8 repaired byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace group::client {

class JsonWriter {
 public:
  // A JSON string holding bytes. Quotation mark, reverse solidus, line feed,
  // carriage return and tab take their short escapes; other bytes below 0x20,
  // '<', '>', '&', U+2028 and U+2029 are written as \u00XX or \u20XX; every
  // byte at which no valid UTF-8 sequence begins becomes one \ufffd; all else
  // is copied, DEL and valid non-ASCII characters included.
  void string(std::string_view bytes);

  // Plain decimal digits, with a minus sign when negative.
  void integer(std::int64_t value);

  void beginObject() { text_.push_back('{'); }
  void endObject() { text_.push_back('}'); }

  // Starts an object member: a comma unless it is the object's first, the
  // name as a JSON string, and a colon. The value comes next.
  void member(std::string_view name);

  // Inserts what a record's MarshalJSON returned. The text must be exactly
  // one JSON value, in valid UTF-8, whose \u escapes of surrogates come in
  // high-low pairs; whitespace outside strings is dropped and raw '<', '>',
  // '&', U+2028 and U+2029 inside strings are escaped. When the record
  // reported an error, or its text is not one JSON value, nothing has been
  // added and the message names the record's type.
  //
  // Password's own text already obeys these rules and comes through
  // unchanged, so for it the check costs one pass and changes nothing. It
  // stays because the writer, not each record, answers for the printed
  // line: a record that supplies its own text, a later one or a faulty one,
  // must not be able to put a second value, a raw line break or unescaped
  // HTML characters into an entry that is pasted into a configuration.
  base::Status marshaled(const base::Result<std::string>& json, std::string_view typeName);

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// One bytes string as the writer writes it: on one line, for naming a value
// of an entry in a message.
inline std::string jsonString(std::string_view bytes) {
  JsonWriter writer;
  writer.string(bytes);
  return writer.take();
}

}  // namespace group::client
