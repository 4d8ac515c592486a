/*
 * Checks Password::Match on entries whose derived keys are known from outside this code, then on
 * entries it must refuse. Entries are built as plain RawPassword fields, turned into a Password by
 * test::password, and asked about a right password and near misses. The tests for pbkdf2, bcrypt
 * and bare keys go through matches(), which tells a refused entry from a wrong password. The table
 * in Errors calls Match directly, because there the error text is the result being checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "group/client/password.h"
#include "testing/bcrypt_known_answers.h"
#include "testing/password_fields.h"

namespace group::client {
namespace {

// Match has three outcomes: true, false, or an error for an entry it cannot check. An error is
// recorded here as a test failure and then returned as false, so EXPECT_FALSE(matches(...)) cannot
// pass merely because the entry was refused. The ok() test before value() keeps a failed result
// from being read.
bool matches(const Password& entry, std::string_view password) {
  const base::Result<bool> result = entry.Match(password);
  EXPECT_TRUE(result.ok()) << result.error().message;
  return result.ok() && result.value();
}

// Hash, Salt and Iterations stay empty or zero because a bcrypt text carries its own cost and
// salt, and Match hands over only Key.
RawPassword bcryptFields(const std::string& text) { return {"bcrypt", "", text, "", 0}; }
Password bcryptEntry(const std::string& text) { return test::password(bcryptFields(text)); }

// Flips the lowest bit of the last byte, the smallest change that keeps the length: "passwd"
// becomes "passwe". Empty text has no last byte, so it becomes "x". On a hex key the result must
// still be hex, or Match reports an error instead of false; the key used below ends in 3, which
// becomes 2, but a final f would become g.
std::string lastByteChanged(std::string_view original) {
  std::string text(original);
  if (text.empty()) return "x";
  text.back() ^= 1;
  return text;
}

// RFC 7914, section 11: PBKDF2-HMAC-SHA-256 test vectors, written as entries.
TEST(Match, Pbkdf2KnownAnswers) {
  // The key's 128 hex digits are 64 bytes, two full SHA-256 blocks, which the checks on single
  // blocks below depend on.
  const Password passwd = test::password({"pbkdf2", "sha-256",
                                          "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                          "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783",
                                          "73616c74", 1});
  // A view into passwd, which is const; the variants below are changed in copies, so the view
  // stays good for the whole test.
  const std::string_view key = base::view(passwd.Key);
  EXPECT_TRUE(matches(passwd, "passwd"));
  EXPECT_FALSE(matches(passwd, "passwe"));
  EXPECT_FALSE(matches(passwd, "Passwd"));
  EXPECT_FALSE(matches(passwd, ""));

  Password upper = passwd;  // hex in either case
  // The cast to unsigned char keeps the argument in the range toupper is defined for, even where
  // char is signed.
  for (char& c : upper.Key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.Salt = "73616C74";
  EXPECT_TRUE(matches(upper, "passwd"));

  // The key of any length is the start of the longer ones: 33 bytes take the
  // whole first block and one byte of the second.
  Password prefix = passwd;
  // 66 hex digits are 33 bytes, so the last block handed to the comparison must be cut to one
  // byte; a full one would run past the end of the stored key.
  prefix.Key = base::secretFrom(key.substr(0, 66));
  EXPECT_TRUE(matches(prefix, "passwd"));
  prefix.Key = base::secretFrom(key.substr(0, 32));  // the shortest key an entry may have
  EXPECT_TRUE(matches(prefix, "passwd"));
  // The changed digit is the last of the 128, so the first block still agrees and only the second
  // can turn the answer to false.
  prefix.Key = base::secretFrom(lastByteChanged(key));
  EXPECT_FALSE(matches(prefix, "passwd"));
  // Every block decides, not only the last.
  Password firstBlockWrong = passwd;
  // The first digit is 5 and becomes 6, so the first byte goes from 0x55 to 0x65. matchPbkdf2
  // joins the block results with &=, and the matching second block must not undo the mismatch.
  firstBlockWrong.Key[0] = firstBlockWrong.Key[0] == '5' ? '6' : '5';
  EXPECT_FALSE(matches(firstBlockWrong, "passwd"));

  // Counts below 1 derive what a count of 1 derives.
  for (const std::int64_t count : {std::int64_t{0}, std::int64_t{-3}, INT64_MIN}) {
    Password low = passwd;
    low.Iterations = count;
    EXPECT_TRUE(matches(low, "passwd")) << count;
  }
  // The loop above would also pass if Match ignored Iterations and always derived with a count of
  // 1; this check and the 80000 vector below would not.
  Password two = passwd;
  two.Iterations = 2;
  EXPECT_FALSE(matches(two, "passwd"));

  const Password nacl = test::password({"pbkdf2", "sha-256",
                                        "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                        "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d",
                                        "4e61436c", 80000});
  EXPECT_TRUE(matches(nacl, "Password"));
  EXPECT_FALSE(matches(nacl, "Passwore"));
}

// An empty salt is valid input, unlike an empty key: matchPbkdf2 tests only the key for emptiness
// and length.
TEST(Match, Pbkdf2EmptySaltAndLongPassword) {
  // Independent values: Python's hashlib.pbkdf2_hmac("sha256", ...).
  const Password empty =
      test::password({"pbkdf2", "sha-256", "c1256baca7814f092120090c85fee71c8c5e4551a4dc2b2e670b8fa41364b5cb", "", 1});
  EXPECT_TRUE(matches(empty, "password"));
  EXPECT_FALSE(matches(empty, "passwore"));
  // Over 64 bytes the password keys the HMAC through its digest.
  const Password longer = test::password(
      {"pbkdf2", "sha-256", "88460390b0e48dc057c05f13e42d4fa7fb0a5bf77db7a64f646083685bc9beab4c18efa2ba341e10",
       "0001020304050607", 3});
  // HMAC-SHA-256 has a 64-byte block, so 65 bytes is the shortest password that is hashed first
  // and 64 the longest used as it is. The two calls stand on either side of that limit.
  EXPECT_TRUE(matches(longer, std::string(65, 'p')));
  EXPECT_FALSE(matches(longer, std::string(64, 'p')));
}

// The first four characters of the known text are replaced by each version prefix in turn while
// cost, salt and digest stay, so the three versions must compute the same digest.
TEST(Match, BcryptKnownAnswersInEveryVersion) {
  for (const test::BcryptKnownAnswer& answer : test::kBcryptKnownAnswers) {
    for (const char* version : {"$2a$", "$2b$", "$2y$"}) {
      const Password entry = bcryptEntry(version + answer.expected.substr(4));
      const std::string_view text = base::view(entry.Key);
      EXPECT_TRUE(matches(entry, answer.password)) << text;
      EXPECT_FALSE(matches(entry, lastByteChanged(answer.password))) << text;
      // A 72-byte password is left out because one more byte makes 73, which Match refuses with an
      // error, and matches() would count that as a failure.
      if (answer.password.size() < 72) {
        EXPECT_FALSE(matches(entry, answer.password + "x")) << text;
      }
      std::string otherDigest(text);
      // Characters 0 to 28 hold version, cost and salt, and the digest follows from 29 to 59.
      // Position 40 is well inside the digest, so the text stays well formed and only the
      // comparison can fail.
      otherDigest[40] = otherDigest[40] == 'A' ? 'B' : 'A';
      EXPECT_FALSE(matches(bcryptEntry(otherDigest), answer.password)) << text;
      if (!answer.deviating.empty()) {
        // The digest of nettle's and crypt_blowfish's 2a countermeasure is
        // not the standard one and does not match.
        EXPECT_FALSE(matches(bcryptEntry(std::string(text.substr(0, 29)) + answer.deviating), answer.password));
      }
    }
  }
}

// With Type empty, both texts are hashed and the digests compared, so a shorter, a longer and a
// changed password must all fail. The byte 0xff shows that raw bytes count, with no need for valid
// UTF-8.
TEST(Match, BareKeyIsThePasswordItself) {
  const Password bare = test::password({"", "", "s3cret\xff", "", 0});
  EXPECT_TRUE(matches(bare, "s3cret\xff"));
  EXPECT_FALSE(matches(bare, "s3cret"));
  EXPECT_FALSE(matches(bare, "s3cret\xff\xff"));
  EXPECT_FALSE(matches(bare, "s3cret\xfe"));
  // A default entry has an empty Key, which equals the empty password.
  EXPECT_TRUE(matches(Password{}, ""));
  EXPECT_FALSE(matches(Password{}, "x"));
  // Type decides, whatever the other fields hold.
  EXPECT_TRUE(matches(test::password({"", "sha-256", "pw", "00", 5}), "pw"));
}

// The rows also fix the order of the pbkdf2 checks: hash name, key digits, empty key, key length,
// then salt. UnsupportedHash, for example, has a one-byte key as well, yet the hash is what gets
// reported.
TEST(Match, Errors) {
  // Sixty characters: version in 0 to 3, cost in 4 and 5, a dollar sign at 6, salt in 7 to 28,
  // digest in 29 to 59. The bcrypt rows damage one of these parts by position.
  const std::string validBcrypt = "$2b$04$abcdefghijklmnopqrstuubyCG3zY1GIXMyxfivm.ClDiInHzxjiq";
  // 32 digits give 16 bytes, and substr(2) drops one byte to give 15. The salt rows need the full
  // key, since a shorter one would be refused before the salt is read.
  const std::string key16(32, '0');  // the shortest key that is checked
  struct Case {
    const char* name;
    RawPassword entry;
    std::string password;
    std::string message;
  };
  const Case cases[] = {
      {"UnknownType", {"scrypt", "", "00", "", 0}, "pw", "unknown password type (pbkdf2 and bcrypt are checked)"},
      {"TypeIsCaseSensitive",
       {"PBKDF2", "sha-256", "00", "", 1},
       "pw",
       "unknown password type (pbkdf2 and bcrypt are checked)"},
      {"UnknownTypeNotQuoted",
       {"s3cret\n\xff", "", "", "", 0},
       "pw",
       "unknown password type (pbkdf2 and bcrypt are checked)"},
      {"UnsupportedHash", {"pbkdf2", "sha-1", "00", "", 1}, "pw", "pbkdf2: unsupported hash (sha-256 is checked)"},
      {"MissingHash", {"pbkdf2", "", "00", "", 1}, "pw", "pbkdf2: unsupported hash (sha-256 is checked)"},
      {"HashIsCaseSensitive",
       {"pbkdf2", "SHA-256", "00", "", 1},
       "pw",
       "pbkdf2: unsupported hash (sha-256 is checked)"},
      {"OddKey", {"pbkdf2", "sha-256", "abc", "00", 1}, "pw", "pbkdf2: key has an odd number of hex digits"},
      {"NonHexKey", {"pbkdf2", "sha-256", "0g", "00", 1}, "pw", "pbkdf2: key is not hex: no hex digit at offset 1"},
      {"NonHexKeyHigh",
       {"pbkdf2", "sha-256", "00 0", "00", 1},
       "pw",
       "pbkdf2: key is not hex: no hex digit at offset 2"},
      {"EmptyKey", {"pbkdf2", "sha-256", "", "00", 1}, "pw", "pbkdf2: empty key, which every password would match"},
      {"EmptyKeyBeforeNonHexSalt",
       {"pbkdf2", "sha-256", "", "zz", 1},
       "pw",
       "pbkdf2: empty key, which every password would match"},
      {"OneByteKey",
       {"pbkdf2", "sha-256", "00", "00", 1},
       "pw",
       "pbkdf2: a key of 1 bytes is too short to keep wrong passwords out (at least 16)"},
      {"FifteenByteKey",
       {"pbkdf2", "sha-256", key16.substr(2), "00", 1},
       "pw",
       "pbkdf2: a key of 15 bytes is too short to keep wrong passwords out (at least 16)"},
      {"OddSalt", {"pbkdf2", "sha-256", key16, "0", 1}, "pw", "pbkdf2: salt has an odd number of hex digits"},
      {"NonHexSalt", {"pbkdf2", "sha-256", key16, "zz", 1}, "pw", "pbkdf2: salt is not hex: no hex digit at offset 0"},
      {"BcryptShort", bcryptFields(validBcrypt.substr(0, 59)), "pw",
       "bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text"},
      {"BcryptLong", bcryptFields(validBcrypt + "."), "pw",
       "bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text"},
      {"BcryptNoDollar", bcryptFields("x" + validBcrypt.substr(1)), "pw",
       "bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text"},
      {"BcryptNoDollarAfterCost", bcryptFields(validBcrypt.substr(0, 6) + "." + validBcrypt.substr(7)), "pw",
       "bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text"},
      {"BcryptFirstSaltCharacterOutsideAlphabet", bcryptFields(validBcrypt.substr(0, 7) + "+" + validBcrypt.substr(8)),
       "pw", "bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text"},
      {"BcryptCostNotDigits", bcryptFields("$2b$1a" + validBcrypt.substr(6)), "pw",
       "bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text"},
      {"BcryptOutsideAlphabet", bcryptFields(validBcrypt.substr(0, 40) + "+" + validBcrypt.substr(41)), "pw",
       "bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text"},
      {"BcryptVersion1", bcryptFields("$1b$" + validBcrypt.substr(4)), "pw",
       "bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text"},
      {"BcryptVersion2x", bcryptFields("$2x$" + validBcrypt.substr(4)), "pw",
       "bcrypt: unsupported version (2a, 2b and 2y are checked)"},
      {"BcryptCost3", bcryptFields("$2b$03$" + validBcrypt.substr(7)), "pw",
       "crypto/bcrypt: cost 3 is outside allowed range (4,31)"},
      {"BcryptCost32", bcryptFields("$2b$32$" + validBcrypt.substr(7)), "pw",
       "crypto/bcrypt: cost 32 is outside allowed range (4,31)"},
      {"BcryptPasswordOver72", bcryptFields(validBcrypt), std::string(73, 'a'),
       "bcrypt: password length exceeds 72 bytes"},
      {"BcryptEmptyKey", bcryptFields(""), "pw", "bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text"},
  };
  for (const Case& c : cases) {
    const base::Result<bool> result = test::password(c.entry).Match(c.password);
    // Stops the test when an entry is unexpectedly accepted, because there would be no error to
    // read next. A wrong message only records a failure, and the remaining rows still run.
    ASSERT_FALSE(result.ok()) << c.name;
    // The whole message is compared, so any change of wording must be made in the table too, and a
    // message that quoted part of the entry would not pass.
    EXPECT_EQ(result.error().message, c.message) << c.name;
  }
  // 72 bytes are still checked.
  EXPECT_FALSE(matches(bcryptEntry(validBcrypt), std::string(72, 'a')));
}

}  // namespace
}  // namespace group::client
