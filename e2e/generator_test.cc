// The built program run as a process: exit statuses, the separation of
// standard output and standard error, and the exact texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/build_facts.h"
#include "testing/entries.h"
#include "testing/program_runner.h"
#include "testing/texts.h"

namespace e2e {
namespace {

using test::Json;
using test::lines;
using test::parseLine;
using test::ProcessResult;

TEST(EndToEnd, WritesAClientEntryWithAVerifiableKey) {
  // The first argument is the name the program is called by, not an option; the password is the
  // last one.
  const ProcessResult r = test::run({.arguments = {"qpg", "-user", "alice", "correct horse"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines(r.out);
  // An ASSERT, so that the test ends here rather than reading out[0] from an empty vector.
  ASSERT_EQ(out.size(), 1u);
  test::checkPbkdf2Entry(test::clientEntryPassword(parseLine(out[0]), "alice"), "correct horse");
}

TEST(EndToEnd, EachPasswordGetsItsOwnSalt) {
  // Two equal passwords, one with UTF-8 letters beyond ASCII, and an empty one. An empty argument
  // is hashed like any other password, whereas an empty line under -stdin is an error.
  const ProcessResult r = test::run({.arguments = {"qpg", "same", "same", "\xc3\xa9t\xc3\xa9", ""}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 4u);
  const std::string first = test::checkPbkdf2Entry(parseLine(out[0]), "same");
  const std::string second = test::checkPbkdf2Entry(parseLine(out[1]), "same");
  test::checkPbkdf2Entry(parseLine(out[2]), "\xc3\xa9t\xc3\xa9");
  test::checkPbkdf2Entry(parseLine(out[3]), "");
  // The passwords are equal, so a difference here has to come from the salt.
  EXPECT_NE(first, second);
}

TEST(EndToEnd, EscapesTheUserName) {
  const std::string user = "a\"<\xc3\xa9>&\\\t\x7f";
  // Without a salt the key is known: PBKDF2 of "pw" and the empty salt,
  // computed with OpenSSL.
  const ProcessResult r = test::run({.arguments = {"qpg", "-user", user, "-key", "16", "-salt", "0", "pw"}});
  EXPECT_EQ(r.status, 0);
  // With no random salt the whole line is fixed and can be compared byte for byte. The 16-byte key
  // gives 32 hex digits, and 4096 is the count used when -iterations is not given.
  EXPECT_EQ(r.out,
            "{\"username\":\"a\\\"\\u003c\xc3\xa9\\u003e\\u0026\\\\\\t\x7f\","
            "\"password\":{\"type\":\"pbkdf2\",\"hash\":\"sha-256\",\"key\":\"487ff263c451b042618b9c3376447509\","
            "\"iterations\":4096}}\n");
  // Parsing the line must give back the user name that went in, so the escapes are checked in both
  // directions.
  const Json password = test::clientEntryPassword(parseLine(lines(r.out).at(0)), user);
  // A salt of length 0 leaves the member out altogether rather than writing it empty.
  EXPECT_EQ(test::memberNames(password), (std::vector<std::string>{"type", "hash", "key", "iterations"}));
  EXPECT_EQ(password["key"], "487ff263c451b042618b9c3376447509");
  EXPECT_EQ(password["iterations"], 4096);
}

TEST(EndToEnd, OptionValuesReachTheEntry) {
  // Mixes the ways to write an option: two dashes or one, the value after "=" or as the next
  // argument, and a count in hexadecimal. The "--" ends the options, without which "-pw-" would be
  // read as one.
  const ProcessResult r = test::run({.arguments = {"qpg", "--iterations=0x3", "-key", "33", "-salt=5", "--", "-pw-"}});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  // The numbers are the iterations, the key length and the salt length. A 33-byte key takes a
  // second PBKDF2 block, of which only one byte is kept.
  test::checkPbkdf2Entry(parseLine(out[0]), "-pw-", 3, 33, 5);
}

TEST(EndToEnd, BcryptEntries) {
  // The hash name is accepted in capitals too. Cost 4 is the lowest bcrypt has and keeps the test
  // quick; the entry writes it with two digits, as "04".
  const ProcessResult r =
      test::run({.arguments = {"qpg", "-hash", "BCRYPT", "-cost", "4", "-user", "u", "same", "same"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 2u);
  const std::string first = test::checkBcryptEntry(test::clientEntryPassword(parseLine(out[0]), "u"), "04");
  const std::string second = test::checkBcryptEntry(test::clientEntryPassword(parseLine(out[1]), "u"), "04");
  EXPECT_NE(first, second);
}

TEST(EndToEnd, ABcryptFailureKeepsTheEarlierEntries) {
  // 73 bytes is one over bcrypt's limit of 72. The password stands in the middle so that the test
  // sees both what was written before it and that nothing follows.
  const ProcessResult r =
      test::run({.arguments = {"qpg", "-hash", "bcrypt", "-cost", "4", "fine", std::string(73, 'x'), "never"}});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  test::checkBcryptEntry(parseLine(out[0]), "04");
  test::expectFatalLine(r.err, "Couldn't hash password: bcrypt: password length exceeds 72 bytes");
}

// "pw 0", "pw 1", ...
std::vector<std::string> numberedPasswords(std::size_t count) {
  // The numbers keep the passwords distinct, so an entry checked against another's password does
  // not match.
  std::vector<std::string> passwords;
  for (std::size_t i = 0; i < count; ++i) passwords.push_back("pw " + std::to_string(i));
  return passwords;
}

// Builds what -stdin reads: one password to a line, each ended by a newline. An empty password
// becomes an empty line.
std::string linesOf(const std::vector<std::string>& passwords) {
  std::string text;
  for (const std::string& password : passwords) text += password + "\n";
  return text;
}

TEST(EndToEnd, SideBySideEntriesAreEachVerifiedAndInInputOrder) {
  // Four times as many passwords as jobs, so entries have to be put back in order over more than
  // one round of work.
  const std::vector<std::string> passwords = numberedPasswords(16);
  for (const bool fromStandardInput : {false, true}) {
    SCOPED_TRACE(fromStandardInput ? "-stdin" : "arguments");
    std::vector<std::string> arguments{"qpg", "-jobs", "4", "-iterations", "2000", "-user", "u"};
    if (fromStandardInput) {
      arguments.push_back("-stdin");
    } else {
      arguments.insert(arguments.end(), passwords.begin(), passwords.end());
    }
    const ProcessResult r = test::run(
        {.arguments = arguments, .input = fromStandardInput ? std::optional(linesOf(passwords)) : std::nullopt});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // After the 2000 iterations asked for come the key length of 32 and the salt length of 8,
    // which the program uses when neither option is given.
    test::checkPbkdf2ClientEntries(r.out, "u", passwords, 2000, 32, 8);
  }
}

TEST(EndToEnd, ASideBySideRunThatFailsAtAPasswordWritesExactlyTheEntriesBeforeIt) {
  // The third password fails; a later one would fail too, and sooner.
  std::vector<std::string> tooLong = numberedPasswords(12);
  tooLong[2] = std::string(73, 'x');
  tooLong[5] = std::string(100, 'y');
  std::vector<std::string> empty = numberedPasswords(12);
  empty[2] = "";
  empty[9] = "";
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> passwords;
    bool fromStandardInput;
    std::string message;
  };
  // The bcrypt failure is tried from both sources of passwords. The empty password is tried only
  // from standard input, since as an argument it would be hashed.
  const Case cases[] = {
      {{"-hash", "bcrypt", "-cost", "4"},
       tooLong,
       false,
       "Couldn't hash password: bcrypt: password length exceeds 72 bytes"},
      {{"-hash", "bcrypt", "-cost", "4"},
       tooLong,
       true,
       "Couldn't hash password: bcrypt: password length exceeds 72 bytes"},
      {{}, empty, true, "Couldn't read password: line 3 is empty"},
  };
  for (const Case& c : cases) {
    // One job, several, and 0, the lowest value -jobs takes. With more than one, work on later
    // passwords may already be under way when the third fails, yet the output must be the same.
    for (const std::string jobs : {"1", "3", "0"}) {
      SCOPED_TRACE(c.message + (c.fromStandardInput ? " -stdin" : "") + " -jobs " + jobs);
      std::vector<std::string> arguments{"qpg", "-jobs", jobs};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      if (c.fromStandardInput) {
        arguments.push_back("-stdin");
      } else {
        arguments.insert(arguments.end(), c.passwords.begin(), c.passwords.end());
      }
      // Input is given only for -stdin; the other runs get nullopt, and their passwords are among
      // the arguments.
      const ProcessResult r = test::run(
          {.arguments = arguments, .input = c.fromStandardInput ? std::optional(linesOf(c.passwords)) : std::nullopt});
      EXPECT_EQ(r.status, 1);
      test::expectFatalLine(r.err, c.message);
      const std::vector<std::string> out = lines(r.out);
      // Two entries exactly: a third would be from beyond the failure, and fewer would mean that
      // finished work was lost.
      ASSERT_EQ(out.size(), 2u) << r.out;
      for (std::size_t i = 0; i < out.size(); ++i) {
        // No options means the default hash, PBKDF2; the cases with options all ask for bcrypt at
        // cost 4.
        if (c.options.empty()) {
          test::checkPbkdf2Entry(parseLine(out[i]), c.passwords[i]);
        } else {
          test::checkBcryptEntry(parseLine(out[i]), "04");
        }
      }
    }
  }
}

TEST(EndToEnd, UsageNamesTheProgramAsTheCallerGaveIt) {
  // A path and a name with a space must come back as given, neither shortened nor quoted.
  for (const std::string name : {"qpg", "./tools/quorvel-password-generator", "/opt/x y/qpg"}) {
    // Both runs lack a password. The second shows the order of the checks: the missing password is
    // reported with status 2 before the unknown hash, which would give status 1, is looked at.
    for (const std::vector<std::string>& rest : std::vector<std::vector<std::string>>{{}, {"-hash", "md5"}}) {
      std::vector<std::string> arguments{name};
      arguments.insert(arguments.end(), rest.begin(), rest.end());
      const ProcessResult r = test::run({.arguments = arguments});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Usage: " + name + " [option...] password...\n" + std::string(test::kOptionList));
    }
  }
}

TEST(EndToEnd, HelpGoesToStandardError) {
  for (const std::string help : {"-h", "--help"}) {
    const ProcessResult r = test::run({.arguments = {"my qpg", help, "pw"}});
    // Asking for help is no error, so the status is 0 even though the text goes to standard error.
    // The password after the option is not hashed.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage of my qpg:\n" + std::string(test::kOptionList));
  }
}

TEST(EndToEnd, VersionGoesToStandardOutputUnderTheProgramsOwnName) {
  for (const std::string version : {"-version", "--version"}) {
    // The version option wins over -stdin before it and the password after it: no entry is
    // written, and the name the program was called by does not appear.
    const ProcessResult r = test::run({.arguments = {"my qpg", "-stdin", version, "pw"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "quorvel-password-generator " QPG_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(EndToEnd, OptionErrorsExitWithTwo) {
  // A value can fail in two ways with different messages: "0x" and "all" are not numbers at all,
  // while -1 and 1025 are numbers just outside the range of 0 to 1024.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"qpg", "-salt", "0x", "pw"}, "invalid value \"0x\" for flag -salt: parse error"},
      {{"qpg", "-jobs", "-1", "pw"}, "invalid value \"-1\" for flag -jobs: must be from 0 to 1024"},
      {{"qpg", "-jobs=1025", "-stdin"}, "invalid value \"1025\" for flag -jobs: must be from 0 to 1024"},
      {{"qpg", "-jobs", "all", "pw"}, "invalid value \"all\" for flag -jobs: parse error"},
  };
  for (const auto& [arguments, message] : cases) {
    const ProcessResult r = test::run({.arguments = arguments});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The message comes first, with nothing before it on its line, and the usage text follows; the
    // fatal errors of the next test print no usage.
    EXPECT_EQ(r.err, message + "\nUsage of qpg:\n" + std::string(test::kOptionList));
  }
}

TEST(EndToEnd, FatalDiagnosticsAreDatedAndExitWithOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The key lengths stand on both sides of the accepted range: 15 is one below the minimum, and
  // 137438953441 is one above (2^32 - 1) * 32. The trailing space in "pbkdf2 " is not trimmed
  // away. The last case, the lowest signed 64-bit value, shows that the salt length is checked for
  // bcrypt too.
  const Case cases[] = {
      {{"qpg", "-hash", "md5", "pw"}, "Unknown hash type md5"},
      {{"qpg", "-hash", "pbkdf2 ", "pw"}, "Unknown hash type pbkdf2 "},
      {{"qpg", "-salt", "-1", "pw"}, "Invalid salt length -1"},
      {{"qpg", "-key", "-1", "pw"}, "Invalid key length -1"},
      {{"qpg", "-key", "0", "pw"}, "Key length 0 is below the minimum of 16 bytes"},
      {{"qpg", "-key", "15", "pw"}, "Key length 15 is below the minimum of 16 bytes"},
      {{"qpg", "-key", "137438953441", "pw"}, "Key length 137438953441 exceeds the PBKDF2 limit of 137438953440 bytes"},
      {{"qpg", "-salt", "-9223372036854775808", "-hash", "bcrypt", "pw"}, "Invalid salt length -9223372036854775808"},
  };
  for (const Case& c : cases) {
    // The time limit ends a run that starts on such a length instead of refusing it.
    const ProcessResult r = test::run({.arguments = c.arguments, .timeoutSeconds = 20});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "");
    test::expectFatalLine(r.err, c.message);
  }
}

TEST(EndToEnd, LengthsBeyondTheMachinesMemoryAreRefusedBeforeAnyWork) {
  // What exceeds the physical memory exceeds what is available, and is
  // refused without being tried; the text gives what is available, less
  // than the physical memory.
  const std::uint64_t memory = test::physicalMemory();
  // A PBKDF2 entry holds its key text, twice the key's length, more than once.
  const std::uint64_t key = memory / 6 + 1;
  // Beyond this length the program names the PBKDF2 limit instead of the memory, so the first case
  // could not get its message. That takes a machine with about 768 GiB.
  if (key > 137438953440) GTEST_SKIP() << "a machine with more memory than the longest PBKDF2 entry needs";
  struct Case {
    std::vector<std::string> arguments;
    std::string length;  // what the message names
  };
  // The last salt length is 2^62: twice that is 2^63, one more than a signed 64-bit value holds,
  // so a size that wrapped round to something small would show here.
  const Case cases[] = {
      {{"qpg", "-key", std::to_string(key), "pw"}, "Key length " + std::to_string(key)},
      {{"qpg", "-salt", std::to_string(memory / 2), "pw"}, "Salt length " + std::to_string(memory / 2)},
      {{"qpg", "-hash", "bcrypt", "-salt", std::to_string(memory), "pw"}, "Salt length " + std::to_string(memory)},
      {{"qpg", "-salt", "4611686018427387904", "pw"}, "Salt length 4611686018427387904"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = test::run({.arguments = c.arguments, .timeoutSeconds = 20});
    EXPECT_EQ(r.status, 1) << c.length;
    EXPECT_EQ(r.out, "");
    // The number in "(M bytes)" is read out, then the whole line checked
    // with it.
    const std::string lead = c.length + " needs more memory than this machine has available (";
    const std::size_t open = r.err.find(lead);
    ASSERT_NE(open, std::string::npos) << r.err;
    const std::size_t digits = open + lead.size();
    const std::size_t close = r.err.find_first_not_of("0123456789", digits);
    // There must be at least one digit and something after the digits. With 19 digits at most, the
    // number stays below 2^64, so stoull cannot throw for being out of range.
    ASSERT_TRUE(close != std::string::npos && close > digits && close - digits <= 19) << r.err;
    const std::string number = r.err.substr(digits, close - digits);
    // The line is put together again around the number found, so that the rest of the text is
    // still compared exactly.
    test::expectFatalLine(r.err, lead + number + " bytes)");
    const std::uint64_t available = std::stoull(number);
    EXPECT_GT(available, 0u) << r.err;
    EXPECT_LT(available, memory) << "the memory available, not all of it: " << r.err;
  }
}

}  // namespace
}  // namespace e2e
