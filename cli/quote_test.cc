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
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(quote(input), expected);
}

}  // namespace
}  // namespace cli
