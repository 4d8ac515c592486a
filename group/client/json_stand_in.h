// What the entry decoder gives the JSON parser to read: a stand-in of the
// entry's text, in which nothing of what its strings say is left, and the
// strings decoded from the entry itself. The parser's token buffers and the
// messages it builds are a std::string and a std::vector, beyond any
// wiping, and a bare entry is the password itself: so the parser never
// sees the entry.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/secret.h"

namespace group::client {

struct StandIn {
  // As long as the entry, and the same text to the parser: the same
  // structure, numbers and literals, the same faults at the same places.
  // What differs is every byte of every string (a character, an escape, a
  // UTF-8 sequence, each given by one of its kind), and every byte outside
  // strings that begins nothing in JSON (given by 'x').
  base::Secret text;
  // Where each string begins (its opening quote), in order: the parser's
  // n-th string, member names included, is the one at strings[n].
  std::vector<std::size_t> strings;
};

StandIn standInFor(std::string_view entry);

// The value of the string whose opening quote is entry[quote]: its escapes
// decoded and its characters as they stand.
// REQUIRES: the parser read that string's stand-in whole, as a valid string
base::SecretString decodeString(std::string_view entry, std::size_t quote);

}  // namespace group::client
