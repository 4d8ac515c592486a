// Reads one entry of either kind from its JSON text, with the product's
// own scanner (json_scan.h).
//
// No message quotes the text, which may be the password itself: a fault is
// named by where it is and what it is, and a member by its name only when
// that is one of the entries' own. A place is "line L, column C": L is one
// more than the line feeds before the byte at fault, C the byte's place in
// its line counting from 1 (a line feed ends its line); a text that ends
// too early is at fault just past its last byte, and a number too large for
// a double at its last byte.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "group/client/json_scan.h"
#include "group/client/password.h"

namespace group::client {

enum class EntryKind { kPassword, kClient };

// One entry as given, of either kind.
struct Entry {
  EntryKind kind = EntryKind::kPassword;
  std::string username;  // a client entry's "username"
  // The password entry, or a client entry's "password" when it has one.
  std::optional<client::Password> password;
};

// Why a text is no entry: the message, and what kind of fault it is.
struct EntryError {
  enum class Kind {
    kFault,  // a syntax fault, or JSON that is no entry
    // Not JSON at all: no string was read and the fault is a letter or
    // other byte where a value was due, or a broken true, false or null, as
    // a password given in an entry's place mostly is ("hunter2", not
    // "123456" or "nullable").
    kNotJson,
  };
  Kind kind = Kind::kFault;
  std::string message;
};

using DecodedEntry = base::Result<Entry, EntryError>;

// Decodes text as whichever kind of entry it is, deciding which in the same
// pass: a JSON string or an object of password-entry members ("type",
// "hash", "key", "salt", "iterations") is a password entry, an object of
// client-entry members ("username", "password") a client entry. The key of
// a password entry is a string, "iterations" an integer in the signed
// 64-bit range, the other members strings; a client entry's "password" is a
// password entry, a string or an object. Members it does not know are
// ignored. A UTF-8 byte order mark at the start is passed over.
//
// Fails on text that is not exactly one JSON value of that shape, on an
// object with members of both kinds, on a password entry given as an
// object without "key" ({} among them), on a member given twice in an
// object it decodes, and on a member whose name equals one of those names
// ignoring ASCII letter case without being it. A text that is not JSON is
// told so, whatever else is wrong with it; of the other faults the message
// tells the first.
DecodedEntry decodeEntry(std::string_view text);

// Bytes of a text, from begin to one past the end.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// As decodeEntry, for the entry that text holds from begin to end, which
// is a JSON object: the places in the message are text's own, taken from
// positions, and no "json: " stands before it. Each of the objects in
// passable (in order, inside the entry, each JSON in which no number may be
// too large for a double) is passed over unread where its value is one
// that the entry does not use.
DecodedEntry decodeEntryWithin(std::string_view text, std::size_t begin, std::size_t end, json::Positions& positions,
                               std::span<const TextSpan> passable);

// Whether a JSON number may be too large for a double: only one with an
// exponent or with more than 308 digits before any point can be.
bool mayBeTooLargeForDouble(std::string_view number);

// Whether two member names are the same but for ASCII letter case, as
// names that a reader of configurations may take for one another.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace group::client
