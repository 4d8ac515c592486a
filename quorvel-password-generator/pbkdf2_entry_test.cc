/*
 * Checks newPbkdf2Password against fixed hex answers, against referencePbkdf2, and against its own
 * results for other lengths and counts. The inputs sit at the derivation's edges: the 64-byte hash
 * block, the 32-byte key block, the second byte of the block index, and a chaining loop that does
 * not run. Lengths are in bytes, while the key text has two digits a byte.
 */
#include "quorvel-password-generator/pbkdf2_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/texts.h"

namespace qpg {
namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using test::referencePbkdf2;

TEST(Pbkdf2, KnownAnswersOfRfc7914) {
  // RFC 7914, section 11.
  const group::client::Password first = newPbkdf2Password("passwd", bytes("salt"), 1, 64);
  EXPECT_EQ(base::view(first.Key),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  const group::client::Password second = newPbkdf2Password("Password", bytes("NaCl"), 80000, 64);
  EXPECT_EQ(base::view(second.Key),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(Pbkdf2, FillsTheEntry) {
  const std::uint8_t salt[] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff, 0x10, 0x0e};
  const group::client::Password entry = newPbkdf2Password("secret", salt, 4096, 32);
  EXPECT_EQ(entry.Type, "pbkdf2");
  EXPECT_EQ(entry.Hash, "sha-256");
  EXPECT_EQ(entry.Salt, "00017f80abff100e");
  EXPECT_EQ(entry.Iterations, 4096);
  // The length 8 is given because the salt's first byte is zero: a view made from the pointer
  // alone would be empty.
  EXPECT_EQ(base::view(entry.Key),
            referencePbkdf2("secret", std::string_view(reinterpret_cast<const char*>(salt), 8), 4096, 32));
  EXPECT_EQ(base::view(entry.Key).find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Pbkdf2, AgreesWithAnIndependentImplementation) {
  // Passwords on both sides of the 64-byte HMAC block, the longer ones reduced to their digest.
  const std::string passwords[] = {
      "", "p", std::string(63, 'a'), std::string(64, 'b'), std::string(65, 'c'), std::string(200, '\xff')};
  // With the 4-byte block index, 100 salt bytes make 104, so the first inner message runs past one
  // hash block.
  const std::string salts[] = {"", "12345678", std::string(100, 's')};
  for (const std::string& password : passwords) {
    for (const std::string& salt : salts) {
      // A count of 1 skips the chaining loop, 2 runs it once, and 3 is the first to feed a value
      // made in the loop back into it.
      for (const unsigned iterations : {1u, 2u, 3u, 1000u}) {
        for (const std::size_t length : {1u, 32u, 33u, 96u}) {
          EXPECT_EQ(
              base::view(newPbkdf2Password(password, bytes(salt), iterations, static_cast<std::int64_t>(length)).Key),
              referencePbkdf2(password, salt, iterations, length))
              << password.size() << " " << salt.size() << " " << iterations << " " << length;
        }
      }
    }
  }
}

// The {} salt is a span with a null pointer, unlike the empty string in the table above. Of the 33
// bytes the last, 84, comes from the second block.
TEST(Pbkdf2, KnownAnswerForALongPasswordAndEmptySalt) {
  // Computed with OpenSSL's PKCS5_PBKDF2_HMAC.
  EXPECT_EQ(base::view(newPbkdf2Password(std::string(65, 'x'), {}, 3, 33).Key),
            "5d1935c6ce2fe0fbe0c27a8bc516005b6165114d74a9f2cab516a49fde73d50884");
}

// An index cut to one byte would turn 257 into 1 and repeat the first block. Block n begins at
// byte 32 * (n - 1), which is 8128 for block 255 and 8160 for block 256.
TEST(Pbkdf2, KeysPast255BlocksCountTheBlockIndexInFullWords) {
  // Block 256 is the first whose index needs a second byte. The expected
  // pieces of the 10000-byte key were computed once with python3:
  // hashlib.pbkdf2_hmac('sha256', b'pw', b'salt', 3, 10000).hex()
  const std::string key(base::view(newPbkdf2Password("pw", bytes("salt"), 3, 10000).Key));
  ASSERT_EQ(key.size(), 20000u);
  EXPECT_EQ(key.substr(2 * 8128, 64), "1a791deebfc80882ab22e15cf02d6b4efb233d9d6f2713a831bfd7f312b536bd");  // block 255
  EXPECT_EQ(key.substr(2 * 8160, 64), "ddc3e33b6ce2728e7c4c6f2b0552d54a8bd49b66f1f8cd753fba3b3898037468");  // block 256
  EXPECT_EQ(key.substr(key.size() - 32), "310f987ffb4990d26fa322b335936406");
  EXPECT_EQ(key, referencePbkdf2("pw", "salt", 3, 10000));
  EXPECT_EQ(base::view(newPbkdf2Password("pw", bytes("salt"), 3, 8193).Key), key.substr(0, 2 * 8192) + "0c");
}

TEST(Pbkdf2, ShorterKeysArePrefixesOfLongerOnes) {
  const std::string longest(base::view(newPbkdf2Password("pw", bytes("salt"), 10, 100).Key));
  ASSERT_EQ(longest.size(), 200u);
  // The length decides only how many blocks are derived and where the last is cut, so the lengths
  // here lie around the cuts at 32 and 64.
  for (const std::int64_t length : {0, 1, 31, 32, 33, 50, 64, 65}) {
    const std::string key(base::view(newPbkdf2Password("pw", bytes("salt"), 10, length).Key));
    EXPECT_EQ(key.size(), static_cast<std::size_t>(2 * length));
    EXPECT_EQ(key, longest.substr(0, key.size())) << length;
  }
}

TEST(Pbkdf2, CountsBelowOneActAsOne) {
  const group::client::Password one = newPbkdf2Password("pw", bytes("salt"), 1, 32);
  // The loop runs from 1 while below the signed count, so these counts leave U1 alone as the key
  // block. The entry still records the count as given.
  for (const std::int64_t count : {std::int64_t{0}, std::int64_t{-3}, INT64_MIN}) {
    const group::client::Password entry = newPbkdf2Password("pw", bytes("salt"), count, 32);
    EXPECT_EQ(base::view(entry.Key), base::view(one.Key)) << count;
    EXPECT_EQ(entry.Iterations, count);
  }
  EXPECT_NE(base::view(newPbkdf2Password("pw", bytes("salt"), 2, 32).Key), base::view(one.Key));
}

TEST(Pbkdf2, EmptyKeyAndEmptySalt) {
  const group::client::Password entry = newPbkdf2Password("pw", {}, 4096, 0);
  EXPECT_EQ(base::view(entry.Key), "");
  EXPECT_EQ(entry.Salt, "");
  // The marshalled text leaves out the empty salt but keeps the empty key.
  const base::Result<std::string> text = group::client::marshal(entry);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), R"({"type":"pbkdf2","hash":"sha-256","key":"","iterations":4096})");
}

}  // namespace
}  // namespace qpg
