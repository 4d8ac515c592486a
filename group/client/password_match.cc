#include <nettle/memops.h>
#include <nettle/sha2.h>

#include <optional>
#include <vector>

#include "base/hex.h"
#include "base/secret.h"
#include "crypto/bcrypt_check.h"
#include "crypto/pbkdf2.h"
#include "group/client/password.h"

namespace group::client {
namespace {

// The bytes of a hex text in either case; `what` names the member in errors.
base::Result<std::vector<std::uint8_t>> fromHex(std::string_view text, std::string_view what) {
  base::Result<std::vector<std::uint8_t>> bytes = base::readHex(text);
  if (!bytes.ok()) return base::Error{"pbkdf2: " + std::string(what) + " " + bytes.error().message};
  return bytes;
}

// SHA-256 digests of both, so that the comparison takes the same time
// whatever the bytes and lengths are. The stored text of a bare entry is the
// password, so both digests are a password's.
bool sameBytes(std::string_view stored, std::string_view password) {
  const base::StackWipe stackWipe;  // nettle's frames held the blocks of both
  base::Wiped<sha256_ctx> ctx;
  base::Wiped<std::uint8_t[SHA256_DIGEST_SIZE]> storedDigest;
  base::Wiped<std::uint8_t[SHA256_DIGEST_SIZE]> passwordDigest;
  sha256_init(&*ctx);
  sha256_update(&*ctx, stored.size(), reinterpret_cast<const std::uint8_t*>(stored.data()));
  sha256_digest(&*ctx, SHA256_DIGEST_SIZE, *storedDigest);
  sha256_update(&*ctx, password.size(), reinterpret_cast<const std::uint8_t*>(password.data()));
  sha256_digest(&*ctx, SHA256_DIGEST_SIZE, *passwordDigest);
  return memeql_sec(*storedDigest, *passwordDigest, SHA256_DIGEST_SIZE) != 0;
}

base::Result<bool> matchPbkdf2(const Password& entry, std::string_view password) {
  if (entry.Hash != "sha-256") return base::Error{"pbkdf2: unsupported hash (sha-256 is checked)"};
  base::Result<std::vector<std::uint8_t>> key = fromHex(base::view(entry.Key), "key");
  if (!key.ok()) return key.error();
  // A key of no bytes is derived without looking at the password at all.
  if (key.value().empty()) return base::Error{"pbkdf2: empty key, which every password would match"};
  if (key.value().size() < static_cast<std::size_t>(crypto::kMinPbkdf2KeyLength)) {
    return base::Error{"pbkdf2: a key of " + std::to_string(key.value().size()) +
                       " bytes is too short to keep wrong passwords out (at least " +
                       std::to_string(crypto::kMinPbkdf2KeyLength) + ")"};
  }
  const base::Result<std::vector<std::uint8_t>> salt = fromHex(entry.Salt, "salt");
  if (!salt.ok()) return salt.error();

  // Block by block against the stored key, every block compared.
  const std::vector<std::uint8_t>& expected = key.value();
  bool same = true;
  std::size_t offset = 0;
  crypto::pbkdf2HmacSha256(password, salt.value(), entry.Iterations, expected.size(),
                           [&](std::span<const std::uint8_t> block) {
                             same &= memeql_sec(block.data(), expected.data() + offset, block.size()) != 0;
                             offset += block.size();
                           });
  return same;
}

}  // namespace

base::Result<bool> Password::Match(std::string_view password) const {
  if (Type.empty()) return sameBytes(base::view(Key), password);
  if (Type == "pbkdf2") return matchPbkdf2(*this, password);
  if (Type == "bcrypt") return crypto::bcryptMatches(password, base::view(Key));
  return base::Error{"unknown password type (pbkdf2 and bcrypt are checked)"};
}

}  // namespace group::client
