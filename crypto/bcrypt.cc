#include "crypto/bcrypt.h"

#include <nettle/blowfish.h>

#include <cstring>

namespace crypto {

base::Status checkBcryptPasswordLength(std::string_view password) {
  if (password.size() > kBcryptMaxPasswordLength) return base::Error{"bcrypt: password length exceeds 72 bytes"};
  return {};
}

base::Status checkBcryptCost(std::int64_t cost) {
  if (cost < kBcryptMinCost || cost > kBcryptMaxCost) {
    return base::Error{"crypto/bcrypt: cost " + std::to_string(cost) + " is outside allowed range (" +
                       std::to_string(kBcryptMinCost) + "," + std::to_string(kBcryptMaxCost) + ")"};
  }
  return {};
}

BcryptKey::BcryptKey(std::string_view password) : size_(password.size()) {
  if (!password.empty()) std::memcpy(*bytes_, password.data(), password.size());  // an empty secret has no data
}

base::Result<std::string> bcryptHash(std::string_view password, int cost,
                                     std::span<const std::uint8_t, kBcryptSaltLength> salt) {
  const BcryptKey key(password);

  // Computed as version 2b, which is the 2a of the original scheme for any
  // password of up to 72 bytes. nettle's own 2a applies a countermeasure of
  // its lineage that changes the digest of some passwords with bytes of 0x80
  // and above, and a standard verifier refuses those entries.
  std::uint8_t text[BLOWFISH_BCRYPT_HASH_SIZE];
  static constexpr std::uint8_t kScheme[] = {'$', '2', 'b'};
  const int hashed = blowfish_bcrypt_hash(text, key.size(), key.data(), sizeof kScheme, kScheme, cost, salt.data());
  // nettle checks its own computation with a known answer after each hash.
  if (!hashed) return base::Error{"bcrypt: hash self-test failed"};
  text[2] = 'a';
  return std::string(reinterpret_cast<const char*>(text), BLOWFISH_BCRYPT_HASH_SIZE - 1);
}

}  // namespace crypto
