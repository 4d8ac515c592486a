// Every kind of entry the generator makes, decoded again and checked: the
// decoded record is the one written, it matches its password, and it
// matches neither another password nor the right one with its last byte
// changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "group/client/entry_reader.h"
#include "quorvel-password-generator/bcrypt_entry.h"
#include "quorvel-password-generator/pbkdf2_entry.h"
#include "testing/fake_system.h"
#include "testing/password_fields.h"

namespace {

using group::client::ClientPattern;
using group::client::Password;

// A user name with every escape of the writer's table.
const std::string kEscapedUser =
    "q\"b\\t\tn\nr\rb\bf\f\x1f\x7f<>&\xe2\x80\xa8\xe2\x80\xa9"
    "\xc3\xa9\xef\xbf\xbd-\xe2\x80";
// What the writer turns it into: invalid bytes become U+FFFD.
const std::string kDecodedUser =
    "q\"b\\t\tn\nr\rb\bf\f\x1f\x7f<>&\xe2\x80\xa8\xe2\x80\xa9"
    "\xc3\xa9\xef\xbf\xbd-\xef\xbf\xbd\xef\xbf\xbd";

std::string lastByteChanged(std::string text) {
  if (text.empty()) return "x";
  text.back() = static_cast<char>(text.back() ^ 0x01);
  return text;
}

void expectMatchesOnly(const Password& entry, const std::string& password) {
  for (const auto& [candidate, expected] : std::vector<std::pair<std::string, bool>>{
           {password, true}, {lastByteChanged(password), false}, {password + "?", false}, {"wrong", false}}) {
    if (candidate.size() > 72 && entry.Type == "bcrypt") continue;
    const base::Result<bool> matched = entry.Match(candidate);
    ASSERT_TRUE(matched.ok()) << matched.error().message;
    EXPECT_EQ(matched.value(), expected) << testing::PrintToString(candidate);
  }
}

// Written bare and inside a client entry, read back both ways.
void roundTrip(const Password& made, const std::string& password) {
  const base::Result<std::string> bare = group::client::marshal(made);
  ASSERT_TRUE(bare.ok());
  const group::client::DecodedEntry decoded = group::client::decodeEntry(bare.value());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message << ": " << bare.value();
  EXPECT_EQ(decoded.value().kind, group::client::EntryKind::kPassword);
  test::expectSameFields(*decoded.value().password, made);
  expectMatchesOnly(*decoded.value().password, password);

  for (const std::string& user : {std::string("alice"), kEscapedUser}) {
    const base::Result<std::string> line = group::client::marshal(ClientPattern{user, &made});
    ASSERT_TRUE(line.ok());
    const group::client::DecodedEntry client = group::client::decodeEntry(line.value());
    ASSERT_TRUE(client.ok()) << client.error().message << ": " << line.value();
    EXPECT_EQ(client.value().kind, group::client::EntryKind::kClient);
    EXPECT_EQ(client.value().username, user == kEscapedUser ? kDecodedUser : user);
    ASSERT_TRUE(client.value().password.has_value());
    test::expectSameFields(*client.value().password, made);
    expectMatchesOnly(*client.value().password, password);
  }
}

TEST(EntryRoundTrip, Pbkdf2) {
  struct Case {
    std::string password;
    std::size_t saltLength;
    std::int64_t iterations;
    std::int64_t keyLength;
  };
  const Case cases[] = {
      {"password", 8, 4096, 32},
      {"", 8, 1, 32},
      {"p", 0, 0, 16},  // the shortest key that is checked
      {"\xff\xfe", 3, -3, 33},
      {std::string(65, 'x'), 16, 2, 50},
      {"caf\xc3\xa9", 1, INT64_MIN, 64},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> salt(c.saltLength);
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xA5 ^ (31 * i));
    roundTrip(qpg::newPbkdf2Password(c.password, salt, c.iterations, c.keyLength), c.password);
  }
}

TEST(EntryRoundTrip, Bcrypt) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {"password", 4}, {"", 5}, {"\xff\xff\xa3", 4}, {std::string(72, '\xd5'), 4}, {"caf\xc3\xa9", 6}};
  for (const auto& [password, cost] : cases) {
    test::FakeSystem random;
    const base::Result<Password> made = qpg::newBcryptPassword(password, cost, random);
    ASSERT_TRUE(made.ok()) << made.error().message;
    roundTrip(made.value(), password);
  }
}

}  // namespace
