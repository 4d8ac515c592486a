#include "quorvel-password-verifier/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/texts.h"

namespace qpv {
namespace {

using Outcome = ParsedCommandLine::Outcome;

// The result can point into `arguments`, not into the local `views`, so a result kept in a
// variable needs strings that outlive it; a temporary list lasts only for the full expression.
ParsedCommandLine parse(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return parseOptions(views);
}

TEST(VerifierOptions, HelpAndUsageTexts) {
  EXPECT_EQ(helpText("./qpv"),
            "Usage of ./qpv:\n" + std::string(test::kVerifierOptionList) + std::string(test::kVerifierHelpLine));
  EXPECT_EQ(usageText("qpv"), test::verifierUsage("qpv"));
}

TEST(VerifierOptions, TheGeneratorsSyntax) {
  struct Case {
    std::vector<std::string> arguments;
    std::string user;
    std::size_t entries;
  };
  const Case cases[] = {
      {{"{}"}, "", 0},
      {{"-user", "bob", "{}"}, "bob", 2},
      {{"--user=bob", "-user=carol", "{}"}, "carol", 2},
      {{"-user", "-h", "--", "-user"}, "-h", 3},
      {{"-", "x"}, "", 0},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.arguments);
    ASSERT_EQ(parsed.outcome, Outcome::kRun) << c.arguments[0];
    // The parsed text values point into the case's strings.
    EXPECT_EQ(parsed.options.user, c.user) << c.arguments[0];
    EXPECT_EQ(parsed.firstOperand, c.entries) << c.arguments[0];
  }
  EXPECT_EQ(parse({"--help", "-x"}).outcome, Outcome::kHelp);
  EXPECT_EQ(parse({"-version", "-x"}).outcome, Outcome::kVersion);
  EXPECT_EQ(parse({"{}", "-version"}).outcome, Outcome::kRun);
  EXPECT_EQ(parse({"-version=F", "{}"}).outcome, Outcome::kRun);
  EXPECT_EQ(parse({"-version=maybe", "{}"}).error, "invalid boolean value \"maybe\" for -version: parse error");
  EXPECT_EQ(parse({"-user"}).error, "flag needs an argument: -user");
  EXPECT_EQ(parse({"-hash", "bcrypt", "{}"}).error, "flag provided but not defined: -hash");
}

}  // namespace
}  // namespace qpv
