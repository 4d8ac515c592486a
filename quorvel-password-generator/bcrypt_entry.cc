/*
 * Makes a bcrypt entry from a password and a cost: it checks both, draws the salt, hashes, and
 * stores the text as a secret. The first step that fails ends the work with its error, so a
 * refused password or cost uses up no random bytes.
 */
#include "quorvel-password-generator/bcrypt_entry.h"

#include "crypto/bcrypt.h"

namespace qpg {
namespace {

constexpr int kDefaultCost = 10;

}  // namespace

base::Result<int> bcryptCost(std::int64_t cost) {
  // Low costs are replaced before the range check, so zero and negative values never fail; past
  // both lines the cost is 4 to 31 and fits an int.
  if (cost < crypto::kBcryptMinCost) return kDefaultCost;
  if (base::Status allowed = crypto::checkBcryptCost(cost); !allowed.ok()) return allowed.error();
  return static_cast<int>(cost);
}

base::Result<group::client::Password> newBcryptPassword(std::string_view password, std::int64_t cost,
                                                        platform::RandomSource& random) {
  if (base::Status length = crypto::checkBcryptPasswordLength(password); !length.ok()) return length.error();
  const base::Result<int> used = bcryptCost(cost);
  if (!used.ok()) return used.error();

  std::uint8_t salt[crypto::kBcryptSaltLength];
  if (base::Status drawn = platform::fillRandom(random, salt); !drawn.ok()) return drawn.error();
  base::Result<std::string> text = crypto::bcryptHash(password, used.value(), salt);
  if (!text.ok()) return text.error();

  group::client::Password entry;
  entry.Type = "bcrypt";
  entry.Key = base::secretFrom(text.value());
  return entry;
}

}  // namespace qpg
