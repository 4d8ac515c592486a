#include <gtest/gtest.h>

#include "platform/native_system.h"
#include "quorvel-password-generator/bcrypt_entry.h"
#include "testing/bcrypt_verifier.h"

namespace qpg {
namespace {

TEST(BcryptVerified, TwoEntriesOfOnePasswordDifferAndBothVerify) {
  platform::NativeSystem system(0, nullptr);
  for (const std::string& password : {std::string("correct horse"), std::string(), std::string("\xff\xff\xa3"),
                                      std::string("\xc3\xa9t\xc3\xa9 \xe2\x82\xac"), std::string(72, '\xaa')}) {
    const base::Result<group::client::Password> first = newBcryptPassword(password, 5, system);
    const base::Result<group::client::Password> second = newBcryptPassword(password, 5, system);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(base::view(first.value().Key), base::view(second.value().Key));
    EXPECT_TRUE(test::bcryptAccepts(password, base::view(first.value().Key))) << base::view(first.value().Key);
    EXPECT_TRUE(test::bcryptAccepts(password, base::view(second.value().Key))) << base::view(second.value().Key);
    std::string wrong = password.empty() ? "x" : password;
    wrong[0] ^= 1;
    EXPECT_FALSE(test::bcryptAccepts(wrong, base::view(first.value().Key)));
  }
}

// libxcrypt applies an old countermeasure to "$2a$" texts (not to "$2b$"),
// which changes the digest of some passwords with bytes of 0x80 and above:
// it refuses the entry for FF FF A3 as written and accepts it relabelled,
// while the entries of other passwords pass as written.
TEST(BcryptVerified, LibxcryptTakesSomeHighBytePasswordsOnlyRelabelled) {
  platform::NativeSystem system(0, nullptr);
  const std::string refused = "\xff\xff\xa3";
  const base::Result<group::client::Password> entry = newBcryptPassword(refused, 4, system);
  ASSERT_TRUE(entry.ok());
  EXPECT_FALSE(test::cryptAccepts(refused, base::view(entry.value().Key))) << base::view(entry.value().Key);
  EXPECT_TRUE(test::cryptAccepts(refused, "$2b$" + std::string(base::view(entry.value().Key).substr(4))))
      << base::view(entry.value().Key);
  for (const std::string& password : {std::string("correct horse"), std::string("\xc3\xa9t\xc3\xa9")}) {
    const base::Result<group::client::Password> plain = newBcryptPassword(password, 4, system);
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(test::cryptAccepts(password, base::view(plain.value().Key))) << base::view(plain.value().Key);
  }
}

}  // namespace
}  // namespace qpg
