#include "platform/console_text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Utf16FromWtf8, RestoresSurrogatesAndReplacesWhatIsInvalid) {
  struct Case {
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {"", u""},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\x7f\xc2\x80\xdf\xbf", u"\u007f\u0080\u07ff"},
      {"\xe0\xa0\x80\xef\xbf\xbf", u"\u0800\uffff"},
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", u"\xd800\xdc00\xdbff\xdfff"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", u"\u00e9t\u00e9 \u20ac"},
      // Encoded surrogates, first and last of each kind, alone and together.
      {"\xed\xa0\x80", u"\xd800"},
      {"x\xed\xaf\xbfy", u"x\xdbffy"},
      {"\xed\xb0\x80\xed\xbf\xbf", u"\xdc00\xdfff"},
      {"\xed\x9f\xbf", u"\ud7ff"},
      // Invalid: one U+FFFD for each byte at which no sequence begins.
      {"\xff", u"\ufffd"},
      {"\x80\xbf", u"\ufffd\ufffd"},
      {"\xc0\xaf", u"\ufffd\ufffd"},                      // overlong
      {"\xe0\x9f\xbf", u"\ufffd\ufffd\ufffd"},            // overlong
      {"\xf0\x8f\xbf\xbf", u"\ufffd\ufffd\ufffd\ufffd"},  // overlong
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
      {"\xe2\x82\x41", u"\ufffd\ufffdA"},                 // not a continuation byte
      {"\xed\xa0", u"\ufffd\ufffd"},                      // a surrogate cut short
      {"\xed\xa0\x41", u"\ufffd\ufffdA"},
      {"a\xf0\x9f\x98", u"a\ufffd\ufffd\ufffd"},  // cut after three bytes
  };
  for (const Case& c : cases) EXPECT_EQ(utf16FromWtf8(c.bytes), c.units) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace platform
