#include "group/client/json_stand_in.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/json_events.h"

namespace group::client {
namespace {

using namespace std::string_literals;

// Texts at every turn of the parser's reading, each read by it once as they
// are and once as their stand-in.
const std::string kTexts[] = {
    // Entries, and values of every kind.
    R"({"type":"pbkdf2","hash":"sha-256","key":"00ff","salt":"0a0b","iterations":4096})",
    R"({"username":"u","password":{"key":"pw","UserName":"x"}})",
    R"( [null, true, false, 0, -0, 12, -9223372036854775809, 18446744073709551616, 1.5e-3, 2E+9, {}, []] )",
    "\"hunter2\"",
    "\"\"",
    "{\"x\":1e999}",
    // Escapes, right and wrong.
    R"("\"\\\/\b\f\n\r\t")",
    R"("\u0000\u00e9\u20AC\uD83D\ude00\uDBFF\uDFFF")",
    R"("\x")",
    R"("\u12")",
    R"("\u12G4")",
    R"("\u)",
    R"("\ud800")",
    R"("\ud800\n")",
    R"("\ud800\u0041")",
    R"("\ud800\u")",
    R"("\ud800x")",
    R"("\udc00")",
    "\"\\",
    // UTF-8, right and wrong, at each byte a sequence can fail at.
    "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\"",
    "\"\x80\"",
    "\"\xc0\x80\"",
    "\"\xc2\x41\"",
    "\"\xe0\x80\x80\"",
    "\"\xe0\xa0\x41\"",
    "\"\xed\xa0\x80\"",
    "\"\xf0\x80\x80\x80\"",
    "\"\xf0\x90\x80\x41\"",
    "\"\xf4\x90\x80\x80\"",
    "\"\xf5\x80\x80\x80\"",
    "\"\xff\"",
    "\"\xe2\x82",
    "\"\xe2\x82\"",
    "\"\xe2\"\"",
    // Control characters in strings.
    "\"a\nb\"",
    "\"\x1f\"",
    "\"a\0b\""s,
    // Bytes outside strings.
    "hunter2",
    "s3cret",
    "tru",
    "nul",
    "nullx",
    "truex",
    "-x",
    "1.x",
    "1ex",
    "1e+x",
    "01",
    "12ab",
    "\xc3\xa9",
    "{\"a\":1,}",
    "{\"a\" \"b\"}",
    "\"a\" \"b\"",
    "\"a\"\0garbage"s,
    "\0\"a\""s,
    "tr\"ue\"",
    // Byte order marks, whole and in part.
    "\xef\xbb\xbf\"a\"",
    "\xef\xbb\x41",
    "\xef\x41",
    "\xef",
    "\xef\xbb",
    "\xef\xbb\xbf\xef\xbb\xbf",
};

TEST(StandIn, IsReadAsTheEntryIs) {
  for (const std::string& text : kTexts) {
    EXPECT_EQ(test::standInEvents(text), test::jsonEvents(text)) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace group::client
