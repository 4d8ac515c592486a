// PBKDF2 entries: a key derived from the password with PBKDF2 over
// HMAC-SHA-256 (RFC 8018), stored with its salt and iteration count.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "group/client/password.h"

namespace qpg {

// Type "pbkdf2", Hash "sha-256", Key and Salt as lowercase hex, Iterations as
// given. A count below 1 derives what a count of 1 derives; a key length of
// 0 gives the empty key. Reads the salt and never changes it.
// REQUIRES: 0 <= keyLength <= crypto::kMaxPbkdf2KeyLength
group::client::Password newPbkdf2Password(std::string_view password, std::span<const std::uint8_t> salt,
                                          std::int64_t iterations, std::int64_t keyLength);

}  // namespace qpg
