// The records of the server's group configuration that this tool produces:
// a stored password entry and a client entry pairing a user name with one.
#pragma once

#include <cstdint>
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
  base::Secret Key;
  std::string Salt;  // lowercase hex for pbkdf2; empty for bcrypt
  std::int64_t Iterations = 0;

  // The record's own JSON text: Key alone as a JSON string when Type, Hash
  // and Salt are empty and Iterations is zero (the bare-key shorthand),
  // otherwise the record in its RawPassword form. Never fails for these
  // fields; the error result is part of the contract of a record that
  // supplies its own text.
  base::Result<std::string> MarshalJSON() const;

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
};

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
