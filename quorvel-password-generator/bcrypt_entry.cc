#include "quorvel-password-generator/bcrypt_entry.h"

#include "crypto/bcrypt.h"

namespace qpg {
namespace {

constexpr std::int64_t kDefaultCost = 10;

}  // namespace

base::Result<group::client::Password> newBcryptPassword(std::string_view password, std::int64_t cost,
                                                        platform::RandomSource& random) {
  if (base::Status length = crypto::checkBcryptPasswordLength(password); !length.ok()) return length.error();
  if (cost < crypto::kBcryptMinCost) cost = kDefaultCost;
  if (base::Status allowed = crypto::checkBcryptCost(cost); !allowed.ok()) return allowed.error();

  std::uint8_t salt[crypto::kBcryptSaltLength];
  if (base::Status drawn = platform::fillRandom(random, salt); !drawn.ok()) return drawn.error();
  base::Result<std::string> text = crypto::bcryptHash(password, static_cast<int>(cost), salt);
  if (!text.ok()) return text.error();

  group::client::Password entry;
  entry.Type = "bcrypt";
  entry.Key = std::move(text.value());
  return entry;
}

}  // namespace qpg
