// The line typed at a Windows console, through a fake console input that
// plays the reads.
#include "platform/console_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/password_input.h"
#include "testing/fake_console_input.h"

namespace platform {
namespace {

using Read = test::ConsoleReadPlayed;
const Read kAborted{u"", Read::kAborted};
const Read kFailing{u"", Read::kFailing};

TEST(ConsoleLine, TheLineTyped) {
  struct Case {
    std::vector<Read> reads;
    std::string answer;  // when no error
    std::string error = {};
  };
  const std::string endOfInput(kEndOfTypedInput);
  const std::string tooLong = "the typed password is longer than 65536 bytes";
  const Case cases[] = {
      {{{u"pw\r\n"}}, "pw"},
      {{{u"p"}, {u"w\r\n"}}, "pw"},
      {{{u"\xd83d"}, {u"\xde00\r\n"}}, "\xf0\x9f\x98\x80"},  // a surrogate pair split between reads
      {{{u"\r\n"}}, ""},
      {{{std::u16string(kMaxLineLength, u'a') + u"\r\n"}}, std::string(kMaxLineLength, 'a')},
      // Ctrl+C cut the read short: the handler ends the process, or the
      // read goes on; it is no end of input.
      {{kAborted, {u"pw\r\n"}}, "pw"},
      // Ctrl+Z, Enter: Windows' end of input, whatever follows on the line.
      {{{u"\x1a\r\n"}}, "", endOfInput},
      {{{u"\x1apw\r\n"}}, "", endOfInput},
      {{{u"pw\x1a\r\n"}}, "pw\x1a"},
      {{}, "", endOfInput},  // the first read gives nothing
      {{{std::u16string(kMaxLineLength + 1, u'a') + u"\r\n"}}, "", tooLong},
      {{{std::u16string(kMaxLineLength / 2 + 1, u'\u00e9') + u"\r\n"}}, "", tooLong},
      {{{u"\xfeffpw\r\n"}},
       "",
       "the typed password begins with the bytes of a byte order mark (EF BB BF): type it without them"},
      {{{std::u16string(u"p\0w\r\n", 5)}}, "", "the typed password holds a NUL byte, which a password cannot hold"},
      {{kFailing}, "", std::string(test::kConsoleReadFailure)},
  };
  for (const Case& c : cases) {
    test::FakeConsoleInput input;
    input.reads = c.reads;
    const base::Result<base::Secret> typed = readConsoleLine(input);
    const std::string row = testing::PrintToString(c.reads.empty() ? u"" : c.reads.back().units.substr(0, 16));
    if (c.error.empty()) {
      ASSERT_TRUE(typed.ok()) << row << ": " << typed.error().message;
      EXPECT_EQ(base::view(typed.value()), c.answer) << row;
    } else {
      ASSERT_FALSE(typed.ok()) << row;
      EXPECT_EQ(typed.error().message, c.error) << row;
    }
  }
}

}  // namespace
}  // namespace platform
