#include "cli/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace cli {
namespace {

TEST(Quote, EscapesAsTheTableSays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"pbkdf2", R"("pbkdf2")"},
      {"a b", R"("a b")"},
      {"\"\\", R"("\"\\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      // Bytes outside valid UTF-8, each on its own.
      {"\xff\x80\xc3", R"("\xff\x80\xc3")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      // Printable non-ASCII characters stay, a genuine U+FFFD among them.
      {"\xc3\xa9\xe2\x82\xac\xef\xbf\xbd\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xef\xbf\xbd\xf0\x9f\x98\x80\""},
      // Characters that are not printable: C1 control, no-break space, soft hyphen, line separator,
      // a private-use character, an unassigned one above U+FFFF.
      {"\xc2\x85\xc2\xa0\xc2\xad\xe2\x80\xa8", R"("\u0085\u00a0\u00ad\u2028")"},
      {"\xee\x80\x80\xf0\xaf\xbf\xbf", R"("\ue000\U0002ffff")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      // Both sides of the edges of the printable ranges, several scripts, picked by hand from
      // UnicodeData.txt 15.0: "|" marks an edge between a printable character and one that is
      // not (unassigned, a format or separator character, a noncharacter).
      // Latin-1: C1 control U+009F, no-break space U+00A0 | inverted exclamation U+00A1 ... not sign U+00AC | soft
      // hyphen U+00AD | registered U+00AE
      {"\xc2\x9f\xc2\xa0\xc2\xa1\xc2\xac\xc2\xad\xc2\xae", "\"\\u009f\\u00a0\xc2\xa1\xc2\xac\\u00ad\xc2\xae\""},
      // Greek: pamphylian digamma U+0377 | unassigned U+0378, U+0379 | ypogegrammeni U+037A ... yot U+037F |
      // unassigned U+0380, U+0383 | tonos U+0384
      {"\xcd\xb7\xcd\xb8\xcd\xb9\xcd\xba\xcd\xbf\xce\x80\xce\x83\xce\x84",
       "\"\xcd\xb7\\u0378\\u0379\xcd\xba\xcd\xbf\\u0380\\u0383\xce\x84\""},
      // Hebrew: tav U+05EA | unassigned U+05EB, U+05EE | yod triangle U+05EF ... gershayim U+05F4 | unassigned U+05F5
      {"\xd7\xaa\xd7\xab\xd7\xae\xd7\xaf\xd7\xb4\xd7\xb5", "\"\xd7\xaa\\u05eb\\u05ee\xd7\xaf\xd7\xb4\\u05f5\""},
      // Arabic: number mark above U+0605 (format) | cube root U+0606; semicolon U+061B | letter mark U+061C (format) |
      // end of text mark U+061D
      {"\xd8\x85\xd8\x86\xd8\x9b\xd8\x9c\xd8\x9d", "\"\\u0605\xd8\x86\xd8\x9b\\u061c\xd8\x9d\""},
      // Thai: phinthu U+0E3A | unassigned U+0E3B, U+0E3E | baht U+0E3F ... khomut U+0E5B | unassigned U+0E5C
      {"\xe0\xb8\xba\xe0\xb8\xbb\xe0\xb8\xbe\xe0\xb8\xbf\xe0\xb9\x9b\xe0\xb9\x9c",
       "\"\xe0\xb8\xba\\u0e3b\\u0e3e\xe0\xb8\xbf\xe0\xb9\x9b\\u0e5c\""},
      // Hangul: last syllable U+D7A3 | unassigned U+D7A4, U+D7AF | jungseong o-yeo U+D7B0 ... araea-e U+D7C6 |
      // unassigned U+D7C7
      {"\xed\x9e\xa3\xed\x9e\xa4\xed\x9e\xaf\xed\x9e\xb0\xed\x9f\x86\xed\x9f\x87",
       "\"\xed\x9e\xa3\\ud7a4\\ud7af\xed\x9e\xb0\xed\x9f\x86\\ud7c7\""},
      // General punctuation: hyphenation point U+2027 | line and paragraph separators, embeddings, overrides U+2028 to
      // U+202E, narrow no-break space U+202F | per mille U+2030
      {"\xe2\x80\xa7\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf\xe2\x80\xb0",
       "\"\xe2\x80\xa7\\u2028\\u2029\\u202a\\u202e\\u202f\xe2\x80\xb0\""},
      // Specials: unassigned U+FFF8, interlinear annotation anchor U+FFF9 ... terminator U+FFFB (format) | object
      // replacement U+FFFC, replacement U+FFFD | noncharacter U+FFFE
      {"\xef\xbf\xb8\xef\xbf\xb9\xef\xbf\xbb\xef\xbf\xbc\xef\xbf\xbd\xef\xbf\xbe",
       "\"\\ufff8\\ufff9\\ufffb\xef\xbf\xbc\xef\xbf\xbd\\ufffe\""},
      // Symbols: rightwards pushing hand U+1FAF8 | unassigned U+1FAF9
      {"\xf0\x9f\xab\xb8\xf0\x9f\xab\xb9", "\"\xf0\x9f\xab\xb8\\U0001faf9\""},
      // CJK: noncharacter U+1FFFF | extension B U+20000 ... U+2A6DF | unassigned U+2A6E0, U+2A6FF | extension C
      // U+2A700
      {"\xf0\x9f\xbf\xbf\xf0\xa0\x80\x80\xf0\xaa\x9b\x9f\xf0\xaa\x9b\xa0\xf0\xaa\x9b\xbf\xf0\xaa\x9c\x80",
       "\"\\U0001ffff\xf0\xa0\x80\x80\xf0\xaa\x9b\x9f\\U0002a6e0\\U0002a6ff\xf0\xaa\x9c\x80\""},
      // Tags and variation selectors: language tag U+E0001 (format), unassigned U+E00FF | selector 17 U+E0100 ...
      // selector 256 U+E01EF | unassigned U+E01F0
      {"\xf3\xa0\x80\x81\xf3\xa0\x83\xbf\xf3\xa0\x84\x80\xf3\xa0\x87\xaf\xf3\xa0\x87\xb0",
       "\"\\U000e0001\\U000e00ff\xf3\xa0\x84\x80\xf3\xa0\x87\xaf\\U000e01f0\""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(quote(input), expected);
}

}  // namespace
}  // namespace cli
