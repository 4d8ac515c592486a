// bcrypt (EksBlowfish) password hashing, below both commands: its rules
// (the password's length, the cost range, the key buffer), which the maker
// and the checker share, and the hash itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"

namespace crypto {

inline constexpr std::size_t kBcryptMaxPasswordLength = 72;
inline constexpr int kBcryptMinCost = 4;
inline constexpr int kBcryptMaxCost = 31;
inline constexpr std::size_t kBcryptSaltLength = 16;

// Refuses a password that bcrypt would cut: "bcrypt: password length
// exceeds 72 bytes".
base::Status checkBcryptPasswordLength(std::string_view password);

// Refuses a cost outside 4 to 31: "crypto/bcrypt: cost N is outside allowed
// range (4,31)".
base::Status checkBcryptCost(std::int64_t cost);

// The key that bcrypt reads: every byte of the password and one zero byte
// after them. nettle reads that terminating byte just past the length it is
// given.
class BcryptKey {
 public:
  // REQUIRES: password.size() <= kBcryptMaxPasswordLength
  explicit BcryptKey(std::string_view password);

  std::size_t size() const { return size_; }  // without the zero byte
  const std::uint8_t* data() const { return *bytes_; }

 private:
  base::Wiped<std::uint8_t[kBcryptMaxPasswordLength + 1]> bytes_;
  std::size_t size_;
};

// The 60-character text "$2a$CC$", 22 characters of salt and 31 of digest,
// in bcrypt's radix-64, with the standard scheme's digest: every byte of the
// password and one zero byte after them, as the scheme defines for 2a. Fails
// only when nettle's own known-answer check after the hash fails.
// REQUIRES: password.size() <= kBcryptMaxPasswordLength, kBcryptMinCost <= cost <= kBcryptMaxCost
base::Result<std::string> bcryptHash(std::string_view password, int cost,
                                     std::span<const std::uint8_t, kBcryptSaltLength> salt);

}  // namespace crypto
