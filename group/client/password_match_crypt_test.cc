// Checks against a standard verifier's own bcrypt: libxcrypt, where it exists.
#include <crypt.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "group/client/password.h"
#include "testing/password_fields.h"

namespace group::client {
namespace {

TEST(Match, Bcrypt2yAgainstLibxcrypt) {
  // libxcrypt hashes "$2y$" settings itself, with code of its own.
  for (const std::string& password :
       std::vector<std::string>{"", "U*U", "\xff\xff\xa3", "\xc3\xa9tude", std::string(72, '\x80')}) {
    crypt_data data{};
    const char* text = crypt_rn(password.c_str(), "$2y$04$abcdefghijklmnopqrstuu", &data, sizeof data);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(std::string(text).substr(0, 4), "$2y$");
    const Password entry = test::password({"bcrypt", "", text, "", 0});
    const base::Result<bool> right = entry.Match(password);
    ASSERT_TRUE(right.ok()) << right.error().message;
    EXPECT_TRUE(right.value()) << text;
    std::string changed = password.empty() ? "x" : password;
    if (!password.empty()) changed.back() = static_cast<char>(changed.back() ^ 1);
    const base::Result<bool> wrong = entry.Match(changed);
    ASSERT_TRUE(wrong.ok()) << wrong.error().message;
    EXPECT_FALSE(wrong.value()) << text;
  }
}

TEST(Match, ASaltWithItsUnusedBitsSetDoesNotMatchAsInLibxcrypt) {
  // libxcrypt's table: "U*U*U*U*" at cost 5. The salt's last character
  // carries two bits that no salt byte uses: "." has them clear, "/" sets
  // one of them.
  const std::string stored = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.ebmmSqlfcFhKGN/743nH7i03zpqftle";
  std::string changed = stored;
  changed[28] = '/';
  crypt_data data{};
  const char* recomputed = crypt_rn("U*U*U*U*", changed.c_str(), &data, sizeof data);
  ASSERT_NE(recomputed, nullptr);
  ASSERT_NE(std::string(recomputed), changed) << "libxcrypt, a standard verifier, does not match it either";

  const base::Result<bool> original = test::password({"bcrypt", "", stored, "", 0}).Match("U*U*U*U*");
  ASSERT_TRUE(original.ok()) << original.error().message;
  EXPECT_TRUE(original.value());
  const base::Result<bool> unusedBits = test::password({"bcrypt", "", changed, "", 0}).Match("U*U*U*U*");
  ASSERT_TRUE(unusedBits.ok()) << unusedBits.error().message;
  EXPECT_FALSE(unusedBits.value());
}

}  // namespace
}  // namespace group::client
