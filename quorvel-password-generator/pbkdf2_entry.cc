/*
 * Builds a pbkdf2 entry whose hex strings get their full size first, two characters a byte, and
 * then fills the key from the derivation's callback.
 */
#include "quorvel-password-generator/pbkdf2_entry.h"

#include "base/hex.h"
#include "crypto/pbkdf2.h"

namespace qpg {

group::client::Password newPbkdf2Password(std::string_view password, std::span<const std::uint8_t> salt,
                                          std::int64_t iterations, std::int64_t keyLength) {
  group::client::Password entry;
  entry.Type = "pbkdf2";
  entry.Hash = "sha-256";
  entry.Key.resize(2 * static_cast<std::size_t>(keyLength));
  entry.Salt.resize(2 * salt.size());
  base::writeHex(salt, entry.Salt.data());
  entry.Iterations = iterations;

  // Each block goes straight into the key text.
  char* key = entry.Key.data();
  // The captured pointer moves to writeHex's return value, so blocks must arrive in order and Key
  // must not be resized meanwhile.
  crypto::pbkdf2HmacSha256(password, salt, iterations, static_cast<std::uint64_t>(keyLength),
                           [&](std::span<const std::uint8_t> block) { key = base::writeHex(block, key); });
  return entry;
}

}  // namespace qpg
