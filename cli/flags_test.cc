#include "cli/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

using Outcome = ParsedFlags::Outcome;

// A table out of name order, with every kind of default.
struct Fields {
  std::string_view mode = "fast\t\"x\"";
  std::string_view label;
  std::int64_t count = -2;
  std::int64_t zero = 0;

  std::vector<Flag> flags() {
    return {{"zero", "a `number` that is zero", &zero},
            {"mode", "run `mode`", &mode},
            {"count", "how many `n`, at most", &count},
            {"label", "`text` to show", &label}};
  }
};

ParsedFlags parse(Fields& fields, const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return parseFlags(fields.flags(), views);
}

TEST(Flags, ListIsSortedWithTheBoundValuesAsDefaults) {
  Fields fields;
  EXPECT_EQ(flagList(fields.flags()),
            "  -count n\n"
            "    \thow many n, at most (default -2)\n"
            "  -label text\n"
            "    \ttext to show\n"
            "  -mode mode\n"
            "    \trun mode (default \"fast\\t\\\"x\\\"\")\n"
            "  -zero number\n"
            "    \ta number that is zero\n");
}

TEST(Flags, SetTheBoundFieldsAndSayWhereTheRestBegins) {
  Fields fields;
  const std::vector<std::string> arguments{"--label=a=b", "-count", "0x10", "-mode", "-count", "--", "-zero", "1"};
  const ParsedFlags parsed = parse(fields, arguments);
  ASSERT_EQ(parsed.outcome, Outcome::kRun);
  EXPECT_EQ(fields.label, "a=b");
  EXPECT_EQ(fields.count, 16);
  EXPECT_EQ(fields.mode, "-count");
  EXPECT_EQ(fields.zero, 0);
  EXPECT_EQ(parsed.rest, 6u);
}

TEST(Flags, ErrorsAndHelp) {
  struct Case {
    std::vector<std::string> arguments;
    Outcome outcome;
    std::string error;
  };
  const Case cases[] = {
      {{"-count", "1_"}, Outcome::kError, "invalid value \"1_\" for flag -count: parse error"},
      {{"-mode"}, Outcome::kError, "flag needs an argument: -mode"},
      {{"--Mode=x"}, Outcome::kError, "flag provided but not defined: -Mode"},
      {{"---mode"}, Outcome::kError, "bad flag syntax: ---mode"},
      {{"-label", "x", "--help", "-nope"}, Outcome::kHelp, ""},
      {{"-h=1"}, Outcome::kHelp, ""},
  };
  for (const Case& c : cases) {
    Fields fields;
    const ParsedFlags parsed = parse(fields, c.arguments);
    EXPECT_EQ(parsed.outcome, c.outcome) << c.arguments[0];
    EXPECT_EQ(parsed.error, c.error) << c.arguments[0];
  }
}

}  // namespace
}  // namespace cli
