#include "crypto/bcrypt.h"

#include <nettle/blowfish.h>

#include <cstring>

#include "base/secret.h"

namespace crypto {

base::Result<std::string> bcryptHash(std::string_view password, int cost,
                                     std::span<const std::uint8_t, kBcryptSaltLength> salt) {
  // The key is every byte of the password and one zero byte after them.
  // nettle reads that terminating byte just past the length it is given.
  base::Wiped<std::uint8_t[kBcryptMaxPasswordLength + 1]> key;
  if (!password.empty()) std::memcpy(*key, password.data(), password.size());  // an empty secret has no data

  // Computed as version 2b, which is the 2a of the original scheme for any
  // password of up to 72 bytes. nettle's own 2a applies a countermeasure of
  // its lineage that changes the digest of some passwords with bytes of 0x80
  // and above, and a standard verifier refuses those entries.
  std::uint8_t text[BLOWFISH_BCRYPT_HASH_SIZE];
  static constexpr std::uint8_t kScheme[] = {'$', '2', 'b'};
  const int hashed = blowfish_bcrypt_hash(text, password.size(), *key, sizeof kScheme, kScheme, cost, salt.data());
  // nettle checks its own computation with a known answer after each hash.
  if (!hashed) return base::Error{"bcrypt: hash self-test failed"};
  text[2] = 'a';
  return std::string(reinterpret_cast<const char*>(text), BLOWFISH_BCRYPT_HASH_SIZE - 1);
}

}  // namespace crypto
