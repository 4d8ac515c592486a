// bcrypt texts of the standard scheme that share no code with the program.
#pragma once

#include <string>

namespace test {

struct BcryptKnownAnswer {
  std::string password;
  std::string expected;   // the standard scheme's text, version 2b
  std::string deviating;  // the digest part that a 2a with the countermeasure gives instead, if it differs
};

// From libxcrypt's known-answer table (test/ka-table.inc), which was made
// with the pure-Python bcrypt of Passlib, an implementation of the standard
// scheme that shares no code with crypt_blowfish or its ports. The
// deviating digests are that table's own $2a$ entries for the same input.
inline const BcryptKnownAnswer kBcryptKnownAnswers[] = {
    {"", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy", ""},
    {"", "$2b$04$abcdefghijklmnopqrstuubyCG3zY1GIXMyxfivm.ClDiInHzxjiq", ""},
    {"U*U*U*U*", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.ebmmSqlfcFhKGN/743nH7i03zpqftle", ""},
    {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
     "$2b$04$abcdefghijklmnopqrstuuRAip/W0RPQX4QKkqYqXE3GIXWH518Sm", ""},
    {"\xc3\xa9tude", "$2b$04$abcdefghijklmnopqrstuu3wn02pxRJPnFwvlGt75DURDbt4g7om.", ""},
    {"\xc3\x85ngstr\xc3\xb6m", "$2b$05$abcdefghijklmnopqrstuuCARhc7ugFdgoPjDb7LUG.yQF2lboK6e", ""},
    {"\xa3", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.BvtRGGx3p8o0C5C36uS442Qqnrwofrq", ""},
    {"\xd5\xaa\xd5\xaa\xaa\xaa\xd5\xaa", "$2b$04$CCCCCCCCCCCCCCCCCCCCC.h0JFRyDXfP0duxAkVxWGr8nMDEDvPca", ""},
    {"\xaa\xd5\xaa\xd5\xaa\xd5\xaa\xd5\xaa\xd5\xaa\xd5\xaa\xd5\xaa\xd5\xaa",
     "$2b$04$abcdefghijklmnopqrstuugI4g/1M6K/Sz2bsgu9VDeEl6reszuXa", ""},
    // Passwords for which the countermeasure changes the digest.
    {"\xff\xff\xa3", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.Qjdj3GXX7D0sFE9jji6wxSTWIhqI3US", "euRNRfAA6e0fjpTfQPPAMU1PCOf9IHq"},
    {"\xff\xff\xa3", "$2b$04$abcdefghijklmnopqrstuuMOaOTHB4gEm.rriBjXNwBNh.Oc4mKGG", "ZQhQBRpiYJCaQFgyHlB.t/F01cqLCIu"},
    {"\xff\xa3"
     "34\xff\xff\xff\xa3"
     "345",
     "$2b$05$CCCCCCCCCCCCCCCCCCCCC.VmFQpoXeVuKTzkg2ZRsAf.8PZJZg142", "vrukkCtLqHBLoBDsz6QoBtSwzI9Qxiq"},
};

}  // namespace test
