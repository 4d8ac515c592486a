#include "quorvel-password-generator/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/texts.h"

namespace qpg {
namespace {

using Outcome = ParsedCommandLine::Outcome;

// The parsed text values point into the strings, which must outlive the result.
ParsedCommandLine parse(const std::vector<std::string>& arguments) {
  // This vector may go when the function returns: the text options view the caller's characters,
  // not the vector's elements.
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return parseOptions(views);
}

// A command line that must be refused, with the whole message expected for it.
struct ErrorCase {
  std::vector<std::string> arguments;
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Without it a failing case would be shown as raw bytes instead of its arguments.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << testing::PrintToString(c.arguments); }

class OptionErrors : public testing::TestWithParam<ErrorCase> {};

// The parameter outlives the test body, so parsing straight from it leaves no dangling views.
TEST_P(OptionErrors, ReportTheirMessage) {
  const ParsedCommandLine parsed = parse(GetParam().arguments);
  EXPECT_EQ(parsed.outcome, Outcome::kError);
  EXPECT_EQ(parsed.error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionErrors,
    testing::Values(ErrorCase{{"-x"}, "flag provided but not defined: -x"},
                    ErrorCase{{"-Hash", "bcrypt"}, "flag provided but not defined: -Hash"},
                    ErrorCase{{"-iter=5"}, "flag provided but not defined: -iter"},
                    ErrorCase{{"--nope=a=b", "pw"}, "flag provided but not defined: -nope"},
                    ErrorCase{{"---user", "u"}, "bad flag syntax: ---user"}, ErrorCase{{"-=x"}, "bad flag syntax: -=x"},
                    ErrorCase{{"--=x"}, "bad flag syntax: --=x"},
                    ErrorCase{{"-iterations"}, "flag needs an argument: -iterations"},
                    ErrorCase{{"-salt", "4", "--user"}, "flag needs an argument: -user"},
                    ErrorCase{{"-cost", "ten"}, "invalid value \"ten\" for flag -cost: parse error"},
                    ErrorCase{{"-key="}, "invalid value \"\" for flag -key: parse error"},
                    ErrorCase{{"--salt=08"}, "invalid value \"08\" for flag -salt: parse error"},
                    ErrorCase{{"-iterations", "9223372036854775808"},
                              "invalid value \"9223372036854775808\" for flag -iterations: value out of range"},
                    ErrorCase{{"-cost", "\t\xff\""}, "invalid value \"\\t\\xff\\\"\" for flag -cost: parse error"},
                    ErrorCase{{"-jobs", "-1"}, "invalid value \"-1\" for flag -jobs: must be from 0 to 1024"},
                    ErrorCase{{"-jobs=0x401", "pw"}, "invalid value \"0x401\" for flag -jobs: must be from 0 to 1024"},
                    ErrorCase{{"-jobs", "four"}, "invalid value \"four\" for flag -jobs: parse error"},
                    ErrorCase{{"-stdin=x"}, "invalid boolean value \"x\" for -stdin: parse error"},
                    ErrorCase{{"--stdin=yes", "pw"}, "invalid boolean value \"yes\" for -stdin: parse error"},
                    ErrorCase{{"-stdin=\""}, "invalid boolean value \"\\\"\" for -stdin: parse error"},
                    // An error ends parsing; what follows is never looked at.
                    ErrorCase{{"-x", "-h"}, "flag provided but not defined: -x"}));

TEST(Options, DefaultsWithoutArguments) {
  const ParsedCommandLine parsed = parse({});
  ASSERT_EQ(parsed.outcome, Outcome::kRun);
  EXPECT_EQ(parsed.options.user, "");
  EXPECT_EQ(parsed.options.hash, "pbkdf2");
  EXPECT_EQ(parsed.options.iterations, 4096);
  EXPECT_EQ(parsed.options.cost, 10);
  EXPECT_EQ(parsed.options.key, 32);
  EXPECT_EQ(parsed.options.salt, 8);
  EXPECT_EQ(parsed.options.jobs, 1);
  EXPECT_FALSE(parsed.options.fromStandardInput);
  EXPECT_EQ(parsed.firstOperand, 0u);
}

TEST(Options, StdinIsABooleanThatNeverTakesTheNextArgument) {
  struct Case {
    std::vector<std::string> arguments;
    bool fromStandardInput;
    std::size_t passwords;
  };
  const Case cases[] = {
      {{"-stdin"}, true, 1},
      {{"--stdin", "-user", "u"}, true, 3},
      {{"-stdin", "false"}, true, 1},  // a password, not the option's value
      {{"-stdin=false"}, false, 1},
      {{"-stdin", "--stdin=F"}, false, 2},
      {{"--stdin=True", "--", "pw"}, true, 2},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.arguments);
    ASSERT_EQ(parsed.outcome, Outcome::kRun) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.options.fromStandardInput, c.fromStandardInput) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.firstOperand, c.passwords) << testing::PrintToString(c.arguments);
  }
}

TEST(Options, ValueForms) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--iterations=10", "pw"},
                                             {"-iterations=10", "pw"},
                                             {"-iterations", "10", "pw"},
                                             {"--iterations", "10", "pw"},
                                             {"-iterations", "0xa", "pw"}}) {
    const ParsedCommandLine parsed = parse(arguments);
    ASSERT_EQ(parsed.outcome, Outcome::kRun) << arguments[0];
    EXPECT_EQ(parsed.options.iterations, 10) << arguments[0];
    EXPECT_EQ(parsed.firstOperand, arguments.size() - 1) << arguments[0];
  }
}

TEST(Options, EveryOptionAndTheLastOccurrenceCounts) {
  const std::vector<std::string> arguments{"-user", "a",  "-hash=bcrypt", "-iterations", "1",     "-cost", "12",
                                           "-key",  "16", "-salt",        "4",           "-user", "b=c",   "-salt=0",
                                           "-jobs", "0",  "-jobs",        "1024",        "pw"};
  const ParsedCommandLine parsed = parse(arguments);
  ASSERT_EQ(parsed.outcome, Outcome::kRun);
  EXPECT_EQ(parsed.options.user, "b=c");
  EXPECT_EQ(parsed.options.hash, "bcrypt");
  EXPECT_EQ(parsed.options.iterations, 1);
  EXPECT_EQ(parsed.options.cost, 12);
  EXPECT_EQ(parsed.options.key, 16);
  EXPECT_EQ(parsed.options.salt, 0);
  EXPECT_EQ(parsed.options.jobs, 1024);
  EXPECT_EQ(parsed.firstOperand, 18u);
}

TEST(Options, TheNextArgumentIsTheValueWhateverItLooksLike) {
  // The parsed text values point into the arguments, which must outlive them.
  const std::vector<std::string> hashArguments{"-user", "-hash", "pw"};
  const ParsedCommandLine dashHash = parse(hashArguments);
  ASSERT_EQ(dashHash.outcome, Outcome::kRun);
  EXPECT_EQ(dashHash.options.user, "-hash");
  EXPECT_EQ(dashHash.options.hash, "pbkdf2");
  EXPECT_EQ(dashHash.firstOperand, 2u);

  const std::vector<std::string> dashArguments{"-user", "--", "pw"};
  const ParsedCommandLine dashes = parse(dashArguments);
  ASSERT_EQ(dashes.outcome, Outcome::kRun);
  EXPECT_EQ(dashes.options.user, "--");
  EXPECT_EQ(dashes.firstOperand, 2u);

  const std::vector<std::string> emptyArguments{"-user", "", "-user="};
  const ParsedCommandLine empty = parse(emptyArguments);
  ASSERT_EQ(empty.outcome, Outcome::kRun);
  EXPECT_EQ(empty.options.user, "");
  EXPECT_EQ(empty.firstOperand, 3u);
}

TEST(Options, WherePasswordsBegin) {
  struct Case {
    std::vector<std::string> arguments;
    std::size_t passwords;
  };
  const Case cases[] = {
      {{"pw"}, 0},
      {{"-"}, 0},                 // a lone dash is a password
      {{""}, 0},                  // so is the empty argument
      {{"--", "-user", "x"}, 1},  // everything after -- is a password
      {{"-salt", "1", "--", "--"}, 3},
      {{"pw", "-user", "x"}, 0},  // so is everything after the first password
      {{"pw", "-h"}, 0},
      {{"-key", "1", "a", "-x"}, 2},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.arguments);
    ASSERT_EQ(parsed.outcome, Outcome::kRun) << c.arguments[0];
    EXPECT_EQ(parsed.firstOperand, c.passwords) << c.arguments[0];
  }
}

TEST(Options, HelpAndVersionWithOneOrTwoDashesWinOverWhatFollows) {
  struct Case {
    std::vector<std::string> arguments;
    Outcome outcome;
  };
  const Case cases[] = {
      {{"-h"}, Outcome::kHelp},
      {{"--h"}, Outcome::kHelp},
      {{"-help"}, Outcome::kHelp},
      {{"--help"}, Outcome::kHelp},
      {{"-h", "-x"}, Outcome::kHelp},
      {{"-salt", "1", "-help", "-cost", "bad"}, Outcome::kHelp},
      {{"-help=yes"}, Outcome::kHelp},
      {{"-version"}, Outcome::kVersion},
      {{"--version"}, Outcome::kVersion},
      {{"-version", "-h"}, Outcome::kVersion},
      {{"-h", "-version"}, Outcome::kHelp},
      {{"-cost", "99", "-version", "-x", "pw"}, Outcome::kVersion},
      // A boolean option: it acts only when true.
      {{"-version=true", "-x"}, Outcome::kVersion},
      {{"-version=false"}, Outcome::kRun},
      {{"-version=0", "-h"}, Outcome::kHelp},
      {{"-version=maybe", "-h"}, Outcome::kError},
      // Only before the passwords, and only by its whole name.
      {{"pw", "-version"}, Outcome::kRun},
      {{"--", "-version"}, Outcome::kRun},
      {{"-user", "-version"}, Outcome::kRun},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.arguments).outcome, c.outcome) << testing::PrintToString(c.arguments);
  }
  EXPECT_EQ(parse({"-V"}).error, "flag provided but not defined: -V");
  EXPECT_EQ(parse({"-versions"}).error, "flag provided but not defined: -versions");
}

TEST(Options, HelpAndUsageTexts) {
  EXPECT_EQ(helpText("./qpg"), "Usage of ./qpg:\n" + std::string(test::kOptionList));
  // The program name is copied as it stands: its single backslashes, doubled here only for the C++
  // literal, are not escaped as they would be in a quoted option value.
  EXPECT_EQ(usageText("C:\\tools\\qpg.exe"),
            "Usage: C:\\tools\\qpg.exe [option...] password...\n" + std::string(test::kOptionList));
}

}  // namespace
}  // namespace qpg
