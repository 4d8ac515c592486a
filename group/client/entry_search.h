// Finds the client entry for a user in a text of JSON values, such as a file
// of the generator's lines or a whole group configuration.
#pragma once

#include <string>
#include <string_view>

#include "group/client/entry_reader.h"

namespace group::client {

struct EntrySearch {
  enum class Outcome {
    kFound,   // entry is the user's client entry
    kNone,    // the text holds none for the user
    kFaulty,  // error says why no entry can be given
  };
  Outcome outcome = Outcome::kNone;
  Entry entry;
  std::string error;
};

// The text is JSON values separated by whitespace (a UTF-8 byte order mark
// at the start is passed over). A client entry is an object, at any depth
// but not inside another client entry, with a member named "username" and
// one named "password", each in any letter case; it is for the user when a
// "username" of it is a string equal to username, and only those are
// decoded, each as decodeEntry decodes an entry. Faulty when the text is no
// such sequence (the message as decodeEntry's), when an entry for the user
// cannot be decoded ("json: the entry at line L, column C: " and
// decodeEntry's message without its "json: "), and when two entries for
// the user hold different password entries ("json: the entries at line L,
// column C and line L, column C differ; the file holds N entries for " and
// the user's name as a JSON string: the first entry and the first that
// differs from it, and every entry for the user). The places are the
// text's own. No message quotes the text. Time and memory grow in
// proportion to the text, at any depth of nesting.
EntrySearch findClientEntry(std::string_view text, std::string_view username);

}  // namespace group::client
