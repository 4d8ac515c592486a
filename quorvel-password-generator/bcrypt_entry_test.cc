/*
 * Checks bcrypt entries against known answers, and checks what is refused and when. Two random
 * sources supply the salt: FixedRandom replays the bytes decoded from a known entry, so the whole
 * text can be compared, while FakeSystem counts its calls and can be told to fail or to answer in
 * small pieces. The call count shows whether a refusal came before the salt was drawn.
 */
#include "quorvel-password-generator/bcrypt_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/secret.h"
#include "testing/bcrypt_known_answers.h"
#include "testing/fake_system.h"

namespace qpg {
namespace {

// A character's place in this string is its value: '.' is 0, 'A' is 2 and '9' is 63.
constexpr std::string_view kRadix64 = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The 16 bytes that a 22-character salt part stands for.
std::vector<std::uint8_t> decodeSalt(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  unsigned bits = 0, count = 0;
  for (const char c : text) {
    // Each character adds 6 bits at the low end, and count says how many are not yet handed out.
    // "..CA" has the values 0, 0, 4 and 2, whose 24 bits are the bytes 0, 1 and 2. Bits already
    // used stay above count until the cast to a byte drops them.
    bits = (bits << 6) | static_cast<unsigned>(kRadix64.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  // 22 characters carry 132 bits: 16 bytes and 4 bits left over, which are dropped. For that
  // length this changes nothing.
  bytes.resize(16);
  return bytes;
}

// Hands out the given bytes, then fails.
class FixedRandom : public platform::RandomSource {
 public:
  explicit FixedRandom(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  base::Result<std::size_t> readRandom(std::span<std::uint8_t> buffer) override {
    // A 16-byte salt empties the source, so an entry that drew even one byte more would fail with
    // this error.
    if (bytes_.empty()) return base::Error{"no more bytes"};
    const std::size_t count = std::min(buffer.size(), bytes_.size());
    std::copy_n(bytes_.begin(), count, buffer.begin());
    // Removed once given, so the next call goes on where this one stopped.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

TEST(Bcrypt, MatchesTheStandardSchemeForEveryPassword) {
  for (const test::BcryptKnownAnswer& answer : test::kBcryptKnownAnswers) {
    // In the 60 characters, the cost is at 4 and 5, the salt at 7 to 28 and the digest from 29 on.
    // Salt and cost both come from the expected text, so hashing the same password must give it
    // back.
    FixedRandom random(decodeSalt(answer.expected.substr(7, 22)));
    const int cost = std::stoi(answer.expected.substr(4, 2));
    // Held as the driver holds a password: in a secret, whose data is null
    // when it is empty.
    const base::Secret password = base::secretFrom(answer.password);
    const base::Result<group::client::Password> entry = newBcryptPassword(base::view(password), cost, random);
    ASSERT_TRUE(entry.ok()) << entry.error().message;
    // Compared from the cost on, behind a fixed "$2a$", so the version letter of the known answer
    // does not count.
    EXPECT_EQ(base::view(entry.value().Key), "$2a$" + answer.expected.substr(4)) << answer.expected;
    // Some answers also list a digest that must not come out; the 31 characters from 29 on are
    // held against it.
    if (!answer.deviating.empty()) {
      EXPECT_NE(std::string_view(base::view(entry.value().Key)).substr(29), answer.deviating);
    }
  }
}

TEST(Bcrypt, FillsOnlyTypeAndKey) {
  FixedRandom random(decodeSalt("CCCCCCCCCCCCCCCCCCCCC."));
  const base::Result<group::client::Password> entry = newBcryptPassword("U*U*U*U*", 5, random);
  ASSERT_TRUE(entry.ok());
  const std::string key = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.ebmmSqlfcFhKGN/743nH7i03zpqftle";
  // The entry is compared as its whole JSON text, alone and then inside a client, so an extra
  // field written there would show.
  const base::Result<std::string> bare = group::client::marshal(entry.value());
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare.value(), R"({"type":"bcrypt","key":")" + key + R"("})");
  const base::Result<std::string> client =
      group::client::marshal(group::client::ClientPattern{"carol", &entry.value()});
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(client.value(), R"({"username":"carol","password":{"type":"bcrypt","key":")" + key + R"("}})");
}

TEST(Bcrypt, LengthCountsBytesAndLongerPasswordsAreRefused) {
  const std::string accepted[] = {std::string(72, 'a'), [] {
                                    std::string s;
                                    for (int i = 0; i < 36; ++i) s += "\xc3\xa9";  // 36 two-byte characters
                                    return s;
                                  }()};
  for (const std::string& password : accepted) {
    test::FakeSystem random;
    // Cost 4 is the lowest and keeps the test quick, since each step up doubles the work.
    EXPECT_TRUE(newBcryptPassword(password, 4, random).ok());
  }
  std::string euros;
  for (int i = 0; i < 24; ++i) euros += "\xe2\x82\xac";  // 24 three-byte characters
  // 24 three-byte characters make 72 bytes, and the "x" makes 73. That is only 25 characters, so a
  // limit that counted characters would let it through.
  for (const std::string& password : {std::string(73, 'a'), euros + "x", std::string(1000, 'b')}) {
    test::FakeSystem random;
    const base::Result<group::client::Password> entry = newBcryptPassword(password, 4, random);
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().message, "bcrypt: password length exceeds 72 bytes");
    // No call at all: the length is refused before the salt is drawn.
    EXPECT_EQ(random.randomCalls, 0);
  }
}

TEST(Bcrypt, CostsBelowFourMeanTen) {
  for (const std::int64_t cost : {std::int64_t{0}, std::int64_t{3}, std::int64_t{-7}, INT64_MIN}) {
    test::FakeSystem random;
    const base::Result<group::client::Password> entry = newBcryptPassword("pw", cost, random);
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(base::view(entry.value().Key).substr(0, 7), "$2a$10$") << cost;
  }
  // 4 itself is the lowest cost used as given, and is written with two digits.
  test::FakeSystem random;
  const base::Result<group::client::Password> four = newBcryptPassword("pw", 4, random);
  ASSERT_TRUE(four.ok());
  EXPECT_EQ(base::view(four.value().Key).substr(0, 7), "$2a$04$");
}

TEST(Bcrypt, RefusesCostsAboveThirtyOneBeforeDrawing) {
  // INT64_MAX cut down to a 32-bit int would be -1 and pass for a cost below 4, so the range has
  // to be checked on the 64-bit value.
  for (const std::int64_t cost : {std::int64_t{32}, INT64_MAX}) {
    test::FakeSystem random;
    const base::Result<group::client::Password> entry = newBcryptPassword("pw", cost, random);
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().message,
              "crypto/bcrypt: cost " + std::to_string(cost) + " is outside allowed range (4,31)");
    EXPECT_EQ(random.randomCalls, 0);
  }
  // The length test comes first.
  test::FakeSystem random;
  // Both arguments are bad here, so the message tells which check ran first.
  const base::Result<group::client::Password> both = newBcryptPassword(std::string(73, 'a'), 32, random);
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().message, "bcrypt: password length exceeds 72 bytes");
}

TEST(Bcrypt, CostThirtyOneIsAcceptedAndGoesOnToTheSalt) {
  test::FakeSystem random;
  random.randomFailsAt = 0;  // stops it there, before days of hashing
  const base::Result<group::client::Password> entry = newBcryptPassword("pw", 31, random);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().message, "entropy exhausted");
  // One call shows that the cost passed its check and that the failed draw was not tried again.
  EXPECT_EQ(random.randomCalls, 1);
}

TEST(Bcrypt, DrawsSixteenSaltBytesAskingAgainForTheRest) {
  test::FakeSystem random;
  // At most 5 bytes a call: 5 + 5 + 5 + 1 = 16, hence the four calls expected below.
  random.randomChunk = 5;
  const base::Result<group::client::Password> entry = newBcryptPassword("pw", 4, random);
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(random.randomCalls, 4);
  // The bytes 0 to 15 in radix-64.
  EXPECT_EQ(base::view(entry.value().Key).substr(7, 22), "..CA.uOD/eaGAOmJB.yMBu");
  // Checks the helper itself, since the known-answer test relies on it for its salts.
  EXPECT_EQ(decodeSalt("..CA.uOD/eaGAOmJB.yMBu"),
            (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(Bcrypt, PassesARandomSourceErrorOnUnchanged) {
  test::FakeSystem random;
  random.randomFailsAt = 0;
  random.randomError = "getrandom: Function not implemented";
  const base::Result<group::client::Password> entry = newBcryptPassword("pw", 4, random);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().message, "getrandom: Function not implemented");
}

TEST(Bcrypt, TextHasTheSchemesForm) {
  test::FakeSystem random;
  for (int round = 0; round < 8; ++round) {
    const base::Result<group::client::Password> entry = newBcryptPassword("form", 4, random);
    ASSERT_TRUE(entry.ok());
    const std::string_view text = base::view(entry.value().Key);
    ASSERT_EQ(text.size(), 60u);
    EXPECT_EQ(text.substr(0, 7), "$2a$04$");
    EXPECT_EQ(text.find_first_not_of(kRadix64, 7), std::string::npos) << text;
    // The salt's 128 bits fill 21 characters and 2 bits of the 22nd, whose low 4 bits are then
    // zero. Its value is 0, 16, 32 or 48, which are '.', 'O', 'e' and 'u'.
    EXPECT_NE(std::string_view(".Oeu").find(text[28]), std::string_view::npos) << text;  // a multiple of 16
    // The 31 digest characters hold 186 bits for 23 bytes, or 184 bits, so the last one ends in
    // two zero bits and its value is a multiple of 4.
    EXPECT_EQ(kRadix64.find(text[59]) % 4, 0u) << text;
  }
}

}  // namespace
}  // namespace qpg
