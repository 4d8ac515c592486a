/*
 * Flattens a scan into a list of strings, so that one expectation covers each token's kind, its
 * bytes and how the scan ended. Two tests also drive a Scanner by hand, because they need a step
 * before or after next().
 */
#include "group/client/json_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace group::client::json {
namespace {

// Each token as its kind's letter and its bytes; a fault as "!" and its
// offset.
std::vector<std::string> tokens(std::string_view text, Scanner::Values values = Scanner::Values::kOne) {
  // Indexed by the enum's numeric value, so the letters must keep the order in which TokenKind
  // declares its kinds: kString is 6 and gives 's'.
  static constexpr char kLetters[] = "{}[]:,snTFNE";
  std::vector<std::string> seen;
  Scanner scanner(text, values);
  for (Token token; scanner.next(token);) {
    std::string shown(1, kLetters[static_cast<int>(token.kind)]);
    shown.append(text.substr(token.begin, token.end - token.begin));
    seen.push_back(shown);
    if (token.kind == TokenKind::kEnd) return seen;
  }
  // Reached only when next() returned false; a scan that succeeds has already returned at kEnd.
  seen.push_back("!" + std::to_string(scanner.fault().offset));
  return seen;
}

TEST(Scanner, GivesEachTokenWhereItStands) {
  EXPECT_EQ(tokens(" {\"a\\\"b\" : [1.5e-3, true,false ,null,\"\"],\"c\":{}}\n"),
            (std::vector<std::string>{"{{", "s\"a\\\"b\"", "::", "[[",    "n1.5e-3", ",,",    "Ttrue",
                                      ",,", "Ffalse",      ",,", "Nnull", ",,",      "s\"\"", "]]",
                                      ",,", "s\"c\"",      "::", "{{",    "}}",      "}}",    "E"}));
}

TEST(Scanner, ReadsASequenceOfValuesSeparatedByWhitespace) {
  EXPECT_EQ(tokens("1\n{} \"a\"", Scanner::Values::kSequence),
            (std::vector<std::string>{"n1", "{{", "}}", "s\"a\"", "E"}));
  EXPECT_EQ(tokens("", Scanner::Values::kSequence), (std::vector<std::string>{"E"}));
  EXPECT_EQ(tokens("{}{}", Scanner::Values::kSequence), (std::vector<std::string>{"{{", "}}", "!2"}));
  // One value is the default, so the scan passes the space and faults at the second value, offset
  // 2.
  EXPECT_EQ(tokens("1 2"), (std::vector<std::string>{"n1", "!2"}));
  EXPECT_EQ(tokens(""), (std::vector<std::string>{"!0"}));
}

TEST(Scanner, PassesOverAByteOrderMarkOnlyWhenAsked) {
  // Split in two because \xbf1 would take the 1 as a further hex digit.
  Scanner scanner(
      "\xef\xbb\xbf"
      "1");
  scanner.skipByteOrderMark();
  Token token;
  ASSERT_TRUE(scanner.next(token));
  EXPECT_EQ(token.begin, 3u);
  EXPECT_EQ(tokens("\xef\xbb\xbf"
                   "1"),
            (std::vector<std::string>{"!0"}));
}

TEST(DecodeString, GivesTheValueOfEveryEscape) {
  const std::string text = R"("a\"\\\/\b\f\n\r\t\u0000\u00e9\u20AC\ud83d\ude00é")";
  Scanner scanner(text);
  Token token;
  ASSERT_TRUE(scanner.next(token));
  base::Secret value = base::secretFrom("old");
  decodeString(text, token, value);
  constexpr char kExpected[] = "a\"\\/\b\f\n\r\t\0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xa9";
  EXPECT_EQ(base::view(value), std::string_view(kExpected, sizeof kExpected - 1));
}

}  // namespace
}  // namespace group::client::json
