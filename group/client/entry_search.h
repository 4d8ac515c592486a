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
// at the start is passed over). A client entry for the user is an object,
// at any depth, with a string "username" equal to username and a
// "password" member; each is decoded as decodeEntry decodes an entry. Faulty
// when the text is no such sequence (the message as decodeEntry's), when an
// entry for the user cannot be decoded ("json: the entry at line L, column
// C: " and decodeEntry's message), and when the entries for the user hold
// different password entries ("json: the entries at line L, column C and
// line L, column C differ", each different one named once). No message
// quotes the text.
EntrySearch findClientEntry(std::string_view text, std::string_view username);

}  // namespace group::client
