// bcrypt entries: the password hashed with bcrypt under a fresh salt, stored
// as the 60-character text of version 2a.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "group/client/password.h"
#include "platform/platform.h"

namespace qpg {

// Type "bcrypt" and Key "$2a$CC$" followed by 22 characters of salt and 31
// of digest, in bcrypt's radix-64. A password over 72 bytes is refused, never
// cut; a cost below 4 means 10; a cost above 31 is refused before anything
// is drawn from the random source, which gives the 16 salt bytes. An error of
// the random source is passed on unchanged.
base::Result<group::client::Password> newBcryptPassword(std::string_view password, std::int64_t cost,
                                                        platform::RandomSource& random);

// The cost that newBcryptPassword hashes with for a -cost value: 10 for one
// below 4; fails for one above 31 with "crypto/bcrypt: cost N is outside
// allowed range (4,31)". For refusing the value before any password is
// read.
base::Result<int> bcryptCost(std::int64_t cost);

}  // namespace qpg
