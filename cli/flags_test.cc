/*
 * Checks the option parser and the option list printed from the same table. Each test makes a
 * fresh set of fields, binds a table of options to them and either prints that table or parses
 * arguments through it, then compares the fields, the outcome, the error text or the index of the
 * first operand. Since parsing writes through pointers into the fields, a set used twice would
 * carry values from one case to the next.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

using Outcome = ParsedFlags::Outcome;

// A table out of name order, with every kind of default.
struct Fields {
  // Holds a tab and double quotes so that the list has to print this default escaped.
  std::string_view mode = "fast\t\"x\"";
  std::string_view label;
  std::int64_t count = -2;
  std::int64_t zero = 0;
  bool quiet = false;
  bool loud = true;
  std::optional<std::string_view> path;

  // The table points into this object, so the object must stay in place and outlive each use of
  // the table. The names are out of order on purpose, which leaves the sorting to the list.
  std::vector<Flag> flags() {
    return {{"zero", "a `number` that is zero", &zero},
            {"mode", "run `mode`", &mode},
            {"quiet", "say less", &quiet},
            {"count", "how many `n`, at most", &count},
            {"loud", "say more", &loud},
            {"label", "`text` to show", &label},
            {"stop", "stop here", Outcome::kVersion},
            {"path", "`file` to read", &path}};
  }
};

// The views vector ends with this call, but text fields refer to the characters of the strings in
// `arguments`. A test that reads a text value afterwards must therefore keep those strings alive.
ParsedFlags parse(Fields& fields, const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return parseFlags(fields.flags(), views);
}

TEST(Flags, ListIsSortedWithTheBoundValuesAsDefaults) {
  Fields fields;
  // "label" comes before "loud" because the second byte decides. The options whose value is 0,
  // empty, false, unset or an outcome show no default.
  EXPECT_EQ(flagList(fields.flags()),
            "  -count n\n"
            "    \thow many n, at most (default -2)\n"
            "  -label text\n"
            "    \ttext to show\n"
            "  -loud\n"
            "    \tsay more (default true)\n"
            "  -mode mode\n"
            "    \trun mode (default \"fast\\t\\\"x\\\"\")\n"
            "  -path file\n"
            "    \tfile to read\n"
            "  -quiet\n"
            "    \tsay less\n"
            "  -stop\n"
            "    \tstop here\n"
            "  -zero number\n"
            "    \ta number that is zero\n");
}

TEST(Flags, SetTheBoundFieldsAndSayWhereTheOperandsBegin) {
  Fields fields;
  // Only the first "=" splits, so label becomes "a=b". "-mode" takes the next argument although it
  // looks like an option, and "--" at index 5 puts the first operand at 6.
  const std::vector<std::string> arguments{"--label=a=b", "-count", "0x10", "-mode", "-count", "--", "-zero", "1"};
  const ParsedFlags parsed = parse(fields, arguments);
  ASSERT_EQ(parsed.outcome, Outcome::kRun);
  EXPECT_EQ(fields.label, "a=b");
  EXPECT_EQ(fields.count, 16);
  EXPECT_EQ(fields.mode, "-count");
  // Stays 0 because "-zero" and "1" stand after "--"; parsing them as an option would give 1.
  EXPECT_EQ(fields.zero, 0);
  EXPECT_EQ(parsed.firstOperand, 6u);
}

TEST(Flags, AnOptionalTextTellsAnEmptyValueFromNone) {
  Fields none;
  ASSERT_EQ(parse(none, {"-label", "x"}).outcome, Outcome::kRun);
  EXPECT_EQ(none.path, std::nullopt);
  // The last case sets "a" first, so it also shows that a later empty value replaces an earlier
  // one.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-path="}, {"-path", ""}, {"--path=a", "-path", ""}}) {
    Fields given;
    ASSERT_EQ(parse(given, arguments).outcome, Outcome::kRun);
    // An optional without a value is unequal to one holding "", so this fails if the empty text is
    // dropped.
    EXPECT_EQ(given.path, std::optional<std::string_view>("")) << arguments[0];
  }
  Fields missing;
  EXPECT_EQ(parse(missing, {"-path"}).error, "flag needs an argument: -path");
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
      {{"-label", "x", "--stop", "-nope"}, Outcome::kVersion, ""},
      // An outcome's option is a boolean one, acting only when true.
      {{"-stop=1", "-h"}, Outcome::kVersion, ""},
      {{"-stop=false", "-h"}, Outcome::kHelp, ""},
      {{"-stop=0", "-nope"}, Outcome::kError, "flag provided but not defined: -nope"},
      {{"--stop=maybe", "-h"}, Outcome::kError, "invalid boolean value \"maybe\" for -stop: parse error"},
      {{"-count", "x", "-stop"}, Outcome::kError, "invalid value \"x\" for flag -count: parse error"},
      {{"-quiet=yes"}, Outcome::kError, "invalid boolean value \"yes\" for -quiet: parse error"},
      {{"--loud="}, Outcome::kError, "invalid boolean value \"\" for -loud: parse error"},
      {{"-quiet=tRUE"}, Outcome::kError, "invalid boolean value \"tRUE\" for -quiet: parse error"},
      {{"-quiet= 1"}, Outcome::kError, "invalid boolean value \" 1\" for -quiet: parse error"},
      {{"-quiet=\t\xff"}, Outcome::kError, "invalid boolean value \"\\t\\xff\" for -quiet: parse error"},
  };
  // The error is compared for each outcome, so help and version must leave it empty.
  for (const Case& c : cases) {
    Fields fields;
    const ParsedFlags parsed = parse(fields, c.arguments);
    EXPECT_EQ(parsed.outcome, c.outcome) << c.arguments[0];
    EXPECT_EQ(parsed.error, c.error) << c.arguments[0];
  }
}

TEST(Flags, BooleansTakeAValueOnlyAfterAnEqualsSign) {
  struct Case {
    std::vector<std::string> arguments;
    bool quiet;
    std::size_t firstOperand;
  };
  // In the second case "false" has no dash and becomes the operand at index 1. Where the options
  // use up all arguments, the index equals their number, such as 3 for "-quiet", "-count", "3".
  const Case cases[] = {
      {{"-quiet"}, true, 1},
      {{"--quiet", "false"}, true, 1},  // the next argument is never its value
      {{"-quiet", "-count", "3"}, true, 3},
      {{"-quiet=false", "-quiet"}, true, 2},
      {{"-quiet", "-quiet=0"}, false, 2},
  };
  for (const Case& c : cases) {
    Fields fields;
    const ParsedFlags parsed = parse(fields, c.arguments);
    ASSERT_EQ(parsed.outcome, Outcome::kRun) << parsed.error;
    EXPECT_EQ(fields.quiet, c.quiet) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.firstOperand, c.firstOperand) << testing::PrintToString(c.arguments);
  }
  for (const std::string value : {"1", "t", "T", "true", "TRUE", "True"}) {
    Fields fields;
    // loud starts true and quiet false, so both must change for the checks to pass.
    ASSERT_EQ(parse(fields, {"-loud=0", "-quiet=" + value}).outcome, Outcome::kRun) << value;
    EXPECT_TRUE(fields.quiet) << value;
    EXPECT_FALSE(fields.loud) << value;
  }
  for (const std::string value : {"0", "f", "F", "false", "FALSE", "False"}) {
    Fields fields;
    // Set beforehand because the default is already false and would hide an option that did
    // nothing.
    fields.quiet = true;
    ASSERT_EQ(parse(fields, {"-loud", "--quiet=" + value}).outcome, Outcome::kRun) << value;
    EXPECT_FALSE(fields.quiet) << value;
    EXPECT_TRUE(fields.loud) << value;
  }
}

}  // namespace
}  // namespace cli
