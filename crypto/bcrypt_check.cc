#include "crypto/bcrypt_check.h"

#include <nettle/blowfish.h>
#include <nettle/memops.h>

#include <cstdint>
#include <cstring>

#include "crypto/bcrypt.h"

namespace crypto {
namespace {

constexpr std::string_view kRadix64 = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTextLength = BLOWFISH_BCRYPT_HASH_SIZE - 1;  // 60
constexpr std::size_t kSettingLength = 29;                          // "$2b$CC$" and the salt

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

base::Result<bool> bcryptMatches(std::string_view password, std::string_view text) {
  if (text.size() != kTextLength || text[0] != '$' || text[3] != '$' || text[6] != '$' || text[1] != '2' ||
      !isDigit(text[4]) || !isDigit(text[5]) || text.find_first_not_of(kRadix64, 7) != std::string_view::npos) {
    return base::Error{"bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text"};
  }
  const char version = text[2];
  if (version != 'a' && version != 'b' && version != 'y') {
    return base::Error{"bcrypt: unsupported version (2a, 2b and 2y are checked)"};
  }
  const int cost = (text[4] - '0') * 10 + (text[5] - '0');
  if (base::Status allowed = checkBcryptCost(cost); !allowed.ok()) return allowed.error();
  if (base::Status length = checkBcryptPasswordLength(password); !length.ok()) return length.error();
  const BcryptKey key(password);

  // The setting of the stored text under the 2b scheme, the 2a of the
  // original scheme for every password of up to 72 bytes; 2y is the same
  // scheme under another name. nettle's own 2a would apply a countermeasure
  // that changes the digest of some passwords with bytes of 0x80 and above.
  std::uint8_t setting[kSettingLength];
  std::memcpy(setting, text.data(), kSettingLength);
  setting[2] = 'b';
  base::Wiped<std::uint8_t[BLOWFISH_BCRYPT_HASH_SIZE]> computed;
  // Cost and salt come from the setting; nettle checks its computation with
  // a known answer after each hash.
  if (!blowfish_bcrypt_hash(*computed, key.size(), key.data(), sizeof setting, setting, -1, nullptr)) {
    return base::Error{"bcrypt: hash self-test failed"};
  }
  // Everything after the version: cost, salt and digest, so that a salt
  // whose unused bits are set fails to match, as it does in the standard
  // verifiers, which compare the whole text they recompute.
  return memeql_sec(*computed + 3, text.data() + 3, kTextLength - 3) != 0;
}

}  // namespace crypto
