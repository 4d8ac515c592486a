// bcrypt (EksBlowfish) password hashing, below both commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace crypto {

inline constexpr std::size_t kBcryptMaxPasswordLength = 72;
inline constexpr int kBcryptMinCost = 4;
inline constexpr int kBcryptMaxCost = 31;
inline constexpr std::size_t kBcryptSaltLength = 16;

// The 60-character text "$2a$CC$", 22 characters of salt and 31 of digest,
// in bcrypt's radix-64, with the standard scheme's digest: every byte of the
// password and one zero byte after them, as the scheme defines for 2a. Fails
// only when nettle's own known-answer check after the hash fails.
// REQUIRES: password.size() <= kBcryptMaxPasswordLength, kBcryptMinCost <= cost <= kBcryptMaxCost
base::Result<std::string> bcryptHash(std::string_view password, int cost,
                                     std::span<const std::uint8_t, kBcryptSaltLength> salt);

}  // namespace crypto
