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
    EXPECT_NE(first.value().Key, second.value().Key);
    EXPECT_TRUE(test::bcryptAccepts(password, first.value().Key)) << first.value().Key;
    EXPECT_TRUE(test::bcryptAccepts(password, second.value().Key)) << second.value().Key;
    std::string wrong = password.empty() ? "x" : password;
    wrong[0] ^= 1;
    EXPECT_FALSE(test::bcryptAccepts(wrong, first.value().Key));
  }
}

}  // namespace
}  // namespace qpg
