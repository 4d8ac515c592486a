// The records of the server's group configuration that this tool produces:
// a stored password entry and a client entry pairing a user name with one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"
#include "group/client/json_writer.h"

namespace group::client {

// One stored password entry. Every combination of values is a valid record.
struct Password {
  std::string Type;  // "pbkdf2" or "bcrypt"
  std::string Hash;  // the digest, "sha-256" for pbkdf2; empty for bcrypt
  // Lowercase hex for pbkdf2; the bcrypt text for bcrypt; the password
  // itself for a bare entry, and so a secret.
  base::SecretString Key;
  std::string Salt;  // lowercase hex for pbkdf2; empty for bcrypt
  std::int64_t Iterations = 0;

  // The record's own JSON text: Key alone as a JSON string when Type, Hash
  // and Salt are empty and Iterations is zero (the bare-key shorthand),
  // otherwise the record in its RawPassword form. Never fails for these
  // fields; the error result is part of the contract of a record that
  // supplies its own text.
  base::Result<std::string> MarshalJSON() const;

  // Replaces the record with the entry that text holds, the inverse of
  // MarshalJSON: a JSON string gives Key alone, an object its members
  // "type", "hash", "key" (which it must have), "salt" (strings) and
  // "iterations" (an integer in the signed 64-bit range). Members it does
  // not know are ignored. Fails, leaving the record as it was, on text that
  // is not exactly one JSON value of that shape, on invalid UTF-8 or an
  // unpaired surrogate escape in a string, on a member given twice, on a
  // client entry, and as decodeEntry does. The messages say where and what,
  // never quoting the text. Defined in the group_client_json library, which
  // brings the JSON parser with it.
  base::Status UnmarshalJSON(std::string_view text);

  // Whether password opens this entry. Type empty: Key is the password
  // itself. "pbkdf2": Hash "sha-256", Key and Salt hex, the key derived again
  // with Iterations (a count below 1 counts as 1). "bcrypt": Key a bcrypt
  // text of version 2a, 2b or 2y. Derived values are compared in constant
  // time. Fails, naming the cause, on an entry that cannot be checked: an
  // unknown type or hash, a key or salt that is not hex, a pbkdf2 key that
  // is empty (which every password would match) or shorter than
  // crypto::kMinPbkdf2KeyLength, a malformed bcrypt text, or a password that
  // bcrypt would cut. The messages quote no part of the entry.
  base::Result<bool> Match(std::string_view password) const;
};

// The fields of a Password without an encoding of their own: always written
// member by member, "key" always, the others only when not empty or zero.
struct RawPassword {
  std::string Type;
  std::string Hash;
  std::string Key;
  std::string Salt;
  std::int64_t Iterations = 0;
};

// A client entry. It refers to its password entry and holds no copy, so the
// Password must outlive the encoding of the ClientPattern.
struct ClientPattern {
  std::string Username;
  const client::Password* Password = nullptr;

  // The record that UnmarshalJSON decoded and Password then refers to; a
  // ClientPattern built for encoding leaves it empty.
  std::shared_ptr<const client::Password> decoded = nullptr;

  // Replaces the entry with the client entry that text holds: an object
  // with "username" (a string) and "password" (a password entry, decoded as
  // Password::UnmarshalJSON does). Without "password" there is no reference;
  // an object with neither member is an entry with neither. Fails as
  // decodeEntry does, and on a password entry, leaving the entry as it was.
  base::Status UnmarshalJSON(std::string_view text);
};

// The two kinds of entry, and a text not yet seen to be either.
enum class EntryKind { kUndecided, kPassword, kClient };

// One entry as given, of either kind.
struct Entry {
  EntryKind kind = EntryKind::kUndecided;  // kPassword or kClient once decoded
  std::string username;                    // a client entry's "username"
  // The password entry, or a client entry's "password" when it has one.
  std::optional<client::Password> password;
};

// Decodes text as whichever kind of entry it is, deciding which in the same
// pass: a JSON string or an object of password-entry members ("type",
// "hash", "key", "salt", "iterations") is a password entry, an object of
// client-entry members ("username", "password") a client entry. Fails, as
// Password::UnmarshalJSON does, on an object with members of both kinds, on
// a password entry given as an object without "key" ({} among them), and on
// a member whose name equals one of those names ignoring ASCII letter case
// without being it. Other members are ignored. No message quotes the text.
base::Result<Entry> decodeEntry(std::string_view text);

// As decodeEntry; on a failure notJson also tells whether the text is not
// JSON at all: its first token begins no JSON value, as a password given in
// an entry's place mostly does ("hunter2", not "123456" or "nullable").
base::Result<Entry> decodeEntry(std::string_view text, bool& notJson);

// Each record's JSON text, appended to a writer. A Password is written by
// inserting the text of its MarshalJSON; a failure leaves a message saying
// why and no usable text.
base::Status writeJson(JsonWriter& writer, const RawPassword& record);
base::Status writeJson(JsonWriter& writer, const Password& record);
base::Status writeJson(JsonWriter& writer, const ClientPattern& record);

// The whole compact JSON text of one record.
template <class Record>
base::Result<std::string> marshal(const Record& record) {
  JsonWriter writer;
  if (base::Status status = writeJson(writer, record); !status.ok()) return status.error();
  return writer.take();
}

}  // namespace group::client
