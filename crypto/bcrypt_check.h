// Checking a password against a bcrypt text, below the verifier.
#pragma once

#include <string_view>

#include "base/result.h"

namespace crypto {

// Whether the password hashes to this bcrypt text: "$2a$", "$2b$" or "$2y$",
// a two-digit cost from 04 to 31, "$", 22 characters of salt and 31 of
// digest in bcrypt's radix-64. All three versions are computed with the
// standard scheme's digest, the one the generator writes as 2a. Fails, naming
// the cause, on any other text and on a password of more than 72 bytes,
// which bcrypt would cut.
base::Result<bool> bcryptMatches(std::string_view password, std::string_view text);

}  // namespace crypto
