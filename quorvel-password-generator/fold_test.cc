#include "quorvel-password-generator/fold.h"

#include <gtest/gtest.h>

#include <string>

namespace qpg {
namespace {

struct FoldCase {
  std::string a;
  std::string b;
  bool equal;
};

TEST(EqualFold, ComparesUnderSimpleCaseFolding) {
  const FoldCase cases[] = {
      {"pbkdf2", "pbkdf2", true},
      {"PBKDF2", "pbkdf2", true},
      {"Pbkdf2", "pbkdf2", true},
      {"BCRYPT", "bcrypt", true},
      {"bcrypt", "BcRyPt", true},
      {"\xe2\x84\xaa", "k", true},  // KELVIN SIGN
      {"\xe2\x84\xaa", "K", true},
      {"pb\xe2\x84\xaa"
       "df2",
       "pbkdf2", true},                    // a longer text than the name, still equal
      {"\xc5\xbf", "s", true},             // LATIN SMALL LETTER LONG S
      {"\xc3\x89", "\xc3\xa9", true},      // E WITH ACUTE in both cases
      {"\xce\xa3", "\xcf\x82", true},      // capital sigma and final sigma
      {"\xe1\xba\x9e", "\xc3\x9f", true},  // capital and small sharp s
      {"\xc4\xb0", "i", false},            // I WITH DOT ABOVE has no simple folding
      {"pbkdf2 ", "pbkdf2", false},
      {" pbkdf2", "pbkdf2", false},
      {"pbkdf", "pbkdf2", false},
      {"sha-256", "pbkdf2", false},
      {"", "", true},
      {"", "pbkdf2", false},
      {"pbkdf2\xff", "pbkdf2\xff", false},  // not valid UTF-8: never a match
      {"\xff", "\xef\xbf\xbd", false},
  };
  for (const FoldCase& c : cases) {
    EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(equalFold(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace qpg
