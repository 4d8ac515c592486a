// Finds the client entry for a user in a text of JSON values, such as a file
// of the generator's lines or a whole group configuration.
#pragma once

#include <optional>
#include <string_view>

#include "group/client/entry_reader.h"

namespace group::client {

// The client entry for the user in text, or none. The text is JSON values
// separated by whitespace, a UTF-8 byte order mark at the start passed
// over. A client entry is an object, at any depth but not inside another,
// with a member named "username" and one named "password", in any letter
// case; it is the user's when a "username" of it is a string equal to
// username, and only those are decoded, as decodeEntry decodes an entry.
//
// Errors: the text's syntax fault, as decodeEntry tells it; "json: the
// entry at line L, column C: " and the fault of an entry for the user;
// "json: the entries at line L, column C and line L, column C differ; the
// file holds N entries for " and the user's name as a JSON string, naming
// the first entry and the first that differs from it. The places are the
// text's own; no message quotes the text. Time and memory are linear in
// the text, at any depth of nesting.
base::Result<std::optional<Entry>> findClientEntry(std::string_view text, std::string_view username);

}  // namespace group::client
