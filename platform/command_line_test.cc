#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

TEST(Wtf8FromUtf16, KeepsUnpairedSurrogates) {
  struct Case {
    std::u16string units;
    std::string bytes;
  };
  const Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {u"\xd83d\xde00", "\xf0\x9f\x98\x80"},  // a pair: one four-byte character
      {u"\xdbff\xdfff", "\xf4\x8f\xbf\xbf"},
      {u"\xd800", "\xed\xa0\x80"},                    // lone high surrogate
      {u"\xdc00x", "\xed\xb0\x80x"},                  // lone low surrogate
      {u"\xde00\xd83d", "\xed\xb8\x80\xed\xa0\xbd"},  // a pair in the wrong order
      {u"\xd83d\xd83d\xde00", "\xed\xa0\xbd\xf0\x9f\x98\x80"},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wtf8FromUtf16(c.units), c.bytes);
    EXPECT_EQ(base::view(secretWtf8FromUtf16(c.units)), c.bytes);
  }
}

std::vector<std::string> texts(const std::vector<base::Secret>& secrets) {
  std::vector<std::string> out;
  for (const base::Secret& secret : secrets) out.emplace_back(base::view(secret));
  return out;
}

struct SplitCase {
  std::u16string line;
  std::vector<std::string> arguments;
  std::vector<std::size_t> starts;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << testing::PrintToString(c.arguments); }

class CommandLineSplitter : public testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplitter, SplitsByTheRules) {
  std::vector<std::size_t> starts;
  EXPECT_EQ(texts(splitCommandLine(GetParam().line, &starts)), GetParam().arguments);
  EXPECT_EQ(starts, GetParam().starts);
  EXPECT_EQ(texts(splitCommandLine(GetParam().line)), GetParam().arguments) << "without asking for the starts";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineSplitter,
    testing::Values(
        SplitCase{u"", {}, {}}, SplitCase{u" \t ", {}, {}}, SplitCase{u"qpg a b", {"qpg", "a", "b"}, {0, 4, 6}},
        SplitCase{u"  qpg \t a\t\tb  ", {"qpg", "a", "b"}, {2, 8, 11}},
        SplitCase{u"\"C:\\Program Files\\qpg.exe\" \"a b\"", {"C:\\Program Files\\qpg.exe", "a b"}, {0, 27}},
        SplitCase{u"qpg \"a\tb\"", {"qpg", "a\tb"}, {0, 4}},
        // Only spaces and tabs separate: other control characters stay in the argument.
        SplitCase{u"a\nb c\rd\ve \ff\n", {"a\nb", "c\rd\ve", "\ff\n"}, {0, 4, 10}},
        SplitCase{u"\n \r\v\f", {"\n", "\r\v\f"}, {0, 2}},
        // Empty arguments.
        SplitCase{u"qpg \"\" x", {"qpg", "", "x"}, {0, 4, 7}}, SplitCase{u"qpg \"\"", {"qpg", ""}, {0, 4}},
        SplitCase{u"qpg \"", {"qpg", ""}, {0, 4}},
        // Quotes in the middle of an argument.
        SplitCase{u"a\"b c\"d", {"ab cd"}, {0}},
        // Backslashes not before a quote are literal.
        SplitCase{u"a\\b a\\\\b \\\\server\\share\\", {"a\\b", "a\\\\b", "\\\\server\\share\\"}, {0, 4, 9}},
        // An even number before a quote: half of them, and the quote toggles.
        SplitCase{u"a\\\\\"b c\"", {"a\\b c"}, {0}}, SplitCase{u"a\\\\\\\\\"b c\"", {"a\\\\b c"}, {0}},
        // An odd number: half of them rounded down, and a literal quote.
        SplitCase{u"a\\\"b c", {"a\"b", "c"}, {0, 5}}, SplitCase{u"a\\\\\\\"b", {"a\\\"b"}, {0}},
        SplitCase{u"\"a\\\"\"", {"a\""}, {0}},
        // Two quotes inside quotes give one and end the quoting.
        SplitCase{u"\"a\"\"b\"", {"a\"b"}, {0}}, SplitCase{u"\"a\"\"b c\"", {"a\"b", "c"}, {0, 6}},
        SplitCase{u"\"a\"\"\"b", {"a\"b"}, {0}}, SplitCase{u"\"\"\"\"", {"\""}, {0}},
        // Outside quotes two quotes are an empty pair.
        SplitCase{u"a\"\"b", {"ab"}, {0}},
        // Non-ASCII arguments and unpaired surrogates; starts count UTF-16 units.
        SplitCase{u"\u00e9 \xd83d\xde00 \xd800 x", {"\xc3\xa9", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "x"}, {0, 2, 5, 7}},
        SplitCase{u"\"\xdc00\" \x20ac", {"\xed\xb0\x80", "\xe2\x82\xac"}, {0, 4}},
        // Where the two-byte and the three-byte forms begin.
        SplitCase{u"\u0080 a \u07ff\u0800 b \u007f c",
                  {"\xc2\x80", "a", "\xdf\xbf\xe0\xa0\x80", "b", "\x7f", "c"},
                  {0, 2, 4, 7, 9, 11}}));

TEST(KeptArgumentCount, FindsTheProgramsArgumentsInAnotherSplit) {
  struct Case {
    std::vector<std::string_view> copies;  // the other split: arguments before the passwords, then more
    std::vector<std::string_view> kept;    // the program's own before the passwords
    std::size_t count;
  };
  const Case cases[] = {
      {{"p", "-user", "u", "pw"}, {"p", "-user", "u"}, 3},   // the same split
      {{"", "p", "keep", "pw"}, {"p", "keep"}, 3},           // an empty argument more in front
      {{"p", "3", "a\"b pw"}, {"p", "3", "a\"b"}, 2},        // a password joined to the argument before it
      {{"p", "3", "a\"b", "pw"}, {"p", "3", "a\"b pw"}, 2},  // an argument before them cut in two
      {{"p", "-user", "", "pw"}, {"p", "-user", ""}, 3},     // an empty argument of the program's own
      {{"p", "", "", "pw"}, {"p", ""}, 2},
      {{"q", "pw"}, {"p"}, 0},
      {{"p", "x", "pw"}, {}, 0},
      {{"p"}, {"p", "x"}, 1},  // fewer arguments than the program's: all of them stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keptArgumentCount(c.copies, c.kept), c.count) << testing::PrintToString(c.copies);
  }
}

}  // namespace
}  // namespace platform
