#include "quorvel-password-generator/bcrypt.h"

#include <nettle/blowfish.h>

#include <cstring>

namespace qpg {
namespace {

constexpr std::size_t kMaxPasswordLength = 72;
constexpr std::int64_t kMinCost = 4;
constexpr std::int64_t kMaxCost = 31;
constexpr std::int64_t kDefaultCost = 10;
constexpr std::size_t kSaltLength = 16;

}  // namespace

base::Result<group::client::Password> newBcryptPassword(std::string_view password, std::int64_t cost,
                                                        RandomSource& random) {
  if (password.size() > kMaxPasswordLength) return base::Error{"bcrypt: password length exceeds 72 bytes"};
  if (cost < kMinCost) cost = kDefaultCost;
  if (cost > kMaxCost) {
    return base::Error{"crypto/bcrypt: cost " + std::to_string(cost) + " is outside allowed range (" +
                       std::to_string(kMinCost) + "," + std::to_string(kMaxCost) + ")"};
  }

  std::uint8_t salt[kSaltLength];
  if (base::Status drawn = fillRandom(random, salt); !drawn.ok()) return drawn.error();

  // The key is every byte of the password and one zero byte after them.
  // nettle reads that terminating byte just past the length it is given.
  std::uint8_t key[kMaxPasswordLength + 1] = {};
  std::memcpy(key, password.data(), password.size());

  // Computed as version 2b, which is the 2a of the original scheme for any
  // password of up to 72 bytes. nettle's own 2a applies a countermeasure of
  // its lineage that changes the digest of some passwords with bytes of 0x80
  // and above, and a standard verifier refuses those entries.
  std::uint8_t text[BLOWFISH_BCRYPT_HASH_SIZE];
  static constexpr std::uint8_t kScheme[] = {'$', '2', 'b'};
  const int hashed =
      blowfish_bcrypt_hash(text, password.size(), key, sizeof kScheme, kScheme, static_cast<int>(cost), salt);
  secureWipe(key, sizeof key);
  // nettle checks its own computation with a known answer after each hash.
  if (!hashed) return base::Error{"bcrypt: hash self-test failed"};
  text[2] = 'a';

  group::client::Password entry;
  entry.Type = "bcrypt";
  entry.Key.assign(reinterpret_cast<const char*>(text), BLOWFISH_BCRYPT_HASH_SIZE - 1);
  return entry;
}

}  // namespace qpg
