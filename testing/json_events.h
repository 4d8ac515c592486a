// What nlohmann/json's parser reads in a text, event by event, for showing
// that it reads an entry's stand-in (group/client/json_stand_in.h) as it
// reads the entry: the same events, the same strings, once decoded from the
// entry, and the same fault at the same place.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "group/client/json_stand_in.h"

namespace test {
namespace json_events {

// A fault's message without what differs by design: the bytes the parser
// quotes, which control character it found, and the line and column, which
// it counts by the line feeds it read (a raw one in a string is a control
// character to the stand-in). The place is the number of bytes read.
inline std::string withoutTheBytes(std::string message) {
  if (const std::size_t syntax = message.find("syntax error"); syntax != std::string::npos) {
    message = message.substr(syntax);
  }
  message = message.substr(0, message.find("; last read: '"));
  const std::size_t control = message.find("control character");
  return control == std::string::npos ? message : message.substr(0, control + 17);
}

class Recorder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // With entry given, the text read is its stand-in and the n-th string's
  // value is decoded from the entry at strings[n].
  Recorder(std::string_view entry, const std::vector<std::size_t>* strings) : entry_(entry), strings_(strings) {}

  std::vector<std::string> events;

  bool null() override { return add("null"); }
  bool boolean(bool value) override { return add(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return add("integer " + std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add("unsigned " + std::to_string(value)); }
  bool number_float(number_float_t, const string_t& text) override { return add("float " + text); }
  bool string(string_t& value) override { return add("string " + valueOf(value)); }
  bool binary(binary_t&) override { return add("binary"); }
  bool start_object(std::size_t) override { return add("{"); }
  bool key(string_t& value) override { return add("key " + valueOf(value)); }
  bool end_object() override { return add("}"); }
  bool start_array(std::size_t) override { return add("["); }
  bool end_array() override { return add("]"); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& fault) override {
    add("fault " + std::to_string(fault.id) + " at " + std::to_string(position) + ": " + withoutTheBytes(fault.what()));
    return false;  // as the decoder stops
  }

 private:
  bool add(std::string event) {
    events.push_back(std::move(event));
    return true;
  }

  std::string valueOf(const std::string& parsed) {
    if (strings_ == nullptr) return parsed;
    if (next_ >= strings_->size()) return "<no string of the entry's here>";
    return std::string(std::string_view(group::client::decodeString(entry_, (*strings_)[next_++])));
  }

  std::string_view entry_;
  const std::vector<std::size_t>* strings_;
  std::size_t next_ = 0;
};

}  // namespace json_events

// The events of reading text itself.
inline std::vector<std::string> jsonEvents(std::string_view text) {
  json_events::Recorder recorder(text, nullptr);
  nlohmann::json::sax_parse(text.begin(), text.end(), &recorder);
  return recorder.events;
}

// The events of reading the stand-in of entry, each string's value decoded
// from entry.
inline std::vector<std::string> standInEvents(std::string_view entry) {
  const group::client::StandIn standIn = group::client::standInFor(entry);
  json_events::Recorder recorder(entry, &standIn.strings);
  const char* const begin = standIn.text.data();
  nlohmann::json::sax_parse(begin, begin + standIn.text.size(), &recorder);
  return recorder.events;
}

}  // namespace test
