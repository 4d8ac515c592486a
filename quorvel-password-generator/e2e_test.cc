// The built program run as a process: exit statuses, the separation of
// standard output and standard error, and the exact texts.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "quorvel-password-generator/test_process.h"
#include "quorvel-password-generator/test_texts.h"

namespace qpg::e2e {
namespace {

// Checks a PBKDF2 entry line and its key against an independent PBKDF2;
// returns the salt.
std::string checkPbkdf2Line(const std::string& line, std::string_view password, const std::string& prefix = "",
                            const std::string& suffix = "") {
  // Fits only entries made with the default lengths: 64 hex digits are a key of 32 bytes, 16 are a
  // salt of 8 bytes.
  static const std::regex kEntry(
      R"re(\{"type":"pbkdf2","hash":"sha-256","key":"([0-9a-f]{64})","salt":"([0-9a-f]{16})","iterations":4096\})re");
  std::smatch match;
  // A named string, because the match results point into it and are read after the matching call
  // returns.
  const std::string body = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  EXPECT_EQ(line.substr(0, prefix.size()), prefix);
  EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
  if (!std::regex_match(body, match, kEntry)) {
    ADD_FAILURE() << "not a PBKDF2 entry: " << line;
    // The function returns a value, so it can't use an ASSERT macro, which needs a void function;
    // the failure is recorded and the caller gets an empty salt.
    return "";
  }
  // The salt differs from run to run, so the expected key is derived from the salt that the line
  // itself reports.
  EXPECT_EQ(match[1].str(), test::referencePbkdf2(password, test::bytesFromHex(match[2].str()), 4096, 32));
  return match[2].str();
}

// Splits at line feeds and drops them: "a\nb\n" gives "a" and "b", and start ends at 4, the size
// of the text. Empty text gives no lines and passes. A last line without its feed is left out of
// the result and fails the check.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "output ends without a line feed";
  return result;
}

TEST(EndToEnd, WritesAClientEntryWithAVerifiableKey) {
  const ProcessResult r = runProgram({"qpg", "-user", "alice", "correct horse"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines(r.out);
  // Fatal, since out[0] doesn't exist when nothing was printed.
  ASSERT_EQ(out.size(), 1u);
  checkPbkdf2Line(out[0], "correct horse", R"({"username":"alice","password":)", "}");
}

TEST(EndToEnd, EachPasswordGetsItsOwnSalt) {
  const ProcessResult r = runProgram({"qpg", "same", "same", "\xc3\xa9t\xc3\xa9"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 3u);
  const std::string first = checkPbkdf2Line(out[0], "same");
  const std::string second = checkPbkdf2Line(out[1], "same");
  checkPbkdf2Line(out[2], "\xc3\xa9t\xc3\xa9");
  // Equal passwords must still differ in salt. If both lines failed to match, both salts are empty
  // and this fails too.
  EXPECT_NE(first, second);
}

TEST(EndToEnd, EscapesTheUserName) {
  // With key and salt lengths of 0 nothing in the output is random, so the whole text can be
  // compared. The salt field is then absent, while the key stays as an empty string.
  const ProcessResult r = runProgram({"qpg", "-user", "a\"<\xc3\xa9>&", "-key", "0", "-salt", "0", "pw"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"username\":\"a\\\"\\u003c\xc3\xa9\\u003e\\u0026\","
            "\"password\":{\"type\":\"pbkdf2\",\"hash\":\"sha-256\",\"key\":\"\",\"iterations\":4096}}\n");
}

TEST(EndToEnd, BcryptEntries) {
  // Cost 4 is the lowest that bcrypt allows and keeps the test quick; the capitals show that the
  // algorithm name ignores case.
  const ProcessResult r = runProgram({"qpg", "-hash", "BCRYPT", "-cost", "4", "-user", "u", "same", "same"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 2u);
  // After the cost, bcrypt writes 22 characters of salt and 31 of hash, 53 in all.
  static const std::regex kEntry(
      R"re(\{"username":"u","password":\{"type":"bcrypt","key":"\$2a\$04\$[./A-Za-z0-9]{53}"\}\})re");
  EXPECT_TRUE(std::regex_match(out[0], kEntry)) << out[0];
  EXPECT_TRUE(std::regex_match(out[1], kEntry)) << out[1];
  EXPECT_NE(out[0], out[1]);
}

TEST(EndToEnd, ABcryptFailureKeepsTheEarlierEntries) {
  // 73 bytes is one more than bcrypt takes. The first password's entry must already be out, and
  // the one after the failure must not appear.
  const ProcessResult r = runProgram({"qpg", "-hash", "bcrypt", "-cost", "4", "fine", std::string(73, 'x'), "never"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  // The 31 characters end just after the cost, before the part that changes with the salt.
  EXPECT_EQ(out[0].substr(0, 31), R"({"type":"bcrypt","key":"$2a$04$)");
  test::expectFatalLine(r.err, "Couldn't hash password: bcrypt: password length exceeds 72 bytes");
}

TEST(EndToEnd, UsageNamesTheProgramAsTheCallerGaveIt) {
  for (const std::string name : {"qpg", "./tools/quorvel-password-generator", "/opt/x y/qpg"}) {
    // Neither list holds a password. The second shows that a missing password is reported before
    // the unknown hash name, which would otherwise exit with 1.
    for (const std::vector<std::string>& rest : std::vector<std::vector<std::string>>{{}, {"-hash", "md5"}}) {
      std::vector<std::string> arguments{name};
      arguments.insert(arguments.end(), rest.begin(), rest.end());
      const ProcessResult r = runProgram(arguments);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Usage: " + name + " [option...] password...\n" + std::string(test::kOptionList));
    }
  }
}

TEST(EndToEnd, HelpGoesToStandardError) {
  for (const std::string help : {"-h", "--help"}) {
    // The password after the help option is not hashed, so standard output stays empty.
    const ProcessResult r = runProgram({"my qpg", help, "pw"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage of my qpg:\n" + std::string(test::kOptionList));
  }
}

TEST(EndToEnd, OptionErrorsExitWithTwo) {
  const ProcessResult r = runProgram({"qpg", "-salt", "0x", "pw"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The message comes first, then the same text that a help request prints; only the status
  // differs.
  EXPECT_EQ(r.err, "invalid value \"0x\" for flag -salt: parse error\nUsage of qpg:\n" + std::string(test::kOptionList));
}

TEST(EndToEnd, FatalDiagnosticsAreDatedAndExitWithOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // These values all parse as options and are refused later, hence status 1 and no option list.
  // The PBKDF2 limit is (2^32 - 1) blocks of 32 bytes, 137438953440, and the case asks for one
  // byte more. The salt case asks for 2^62 bytes.
  const Case cases[] = {
      {{"qpg", "-hash", "md5", "pw"}, "Unknown hash type md5"},
      {{"qpg", "-hash", "pbkdf2 ", "pw"}, "Unknown hash type pbkdf2 "},
      {{"qpg", "-salt", "-1", "pw"}, "Invalid salt length -1"},
      {{"qpg", "-key", "-1", "pw"}, "Invalid key length -1"},
      {{"qpg", "-key", "137438953441", "pw"}, "Key length 137438953441 exceeds the PBKDF2 limit of 137438953440 bytes"},
      {{"qpg", "-salt", "4611686018427387904", "pw"}, "Couldn't allocate a salt of 4611686018427387904 bytes"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runProgram(c.arguments, StandardOutput::kPipe, 20);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "");
    test::expectFatalLine(r.err, c.message);
  }
}

}  // namespace
}  // namespace qpg::e2e
