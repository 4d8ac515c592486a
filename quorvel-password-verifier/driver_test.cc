#include "quorvel-password-verifier/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fake_password_source.h"
#include "testing/fake_system.h"
#include "testing/texts.h"

namespace qpv {
namespace {

// RFC 7914, section 11: P "passwd", S "salt", c 1, dkLen 64.
const std::string kPbkdf2Entry =
    R"({"type":"pbkdf2","hash":"sha-256","key":"55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc)"
    R"(49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783","salt":"73616c74","iterations":1})";
const std::string kClientEntry = R"({"username":"bob","password":)" + kPbkdf2Entry + "}";
// libxcrypt's table: "U*U*U*U*" at cost 5.
const std::string kBcryptEntry =
    R"({"type":"bcrypt","key":"$2a$05$CCCCCCCCCCCCCCCCCCCCC.ebmmSqlfcFhKGN/743nH7i03zpqftle"})";

constexpr std::string_view kOptionList =
    "  -user username\n"
    "    \tcheck that the client entry is for username\n";

struct Case {
  const char* name;
  std::vector<std::string> arguments;  // after the program name
  std::string password;
  int status;
  std::string errors;
  bool asked = true;  // whether the password was read
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class VerifierRuns : public testing::TestWithParam<Case> {};

TEST_P(VerifierRuns, StatusAndLine) {
  const Case& c = GetParam();
  std::vector<base::Secret> arguments{base::secretFrom("qpv")};
  for (const std::string& argument : c.arguments) arguments.push_back(base::secretFrom(argument));
  fakes::FakeSystem system;
  fakes::FakePasswordSource passwords;
  passwords.password = c.password;
  EXPECT_EQ(run(arguments, system, passwords), c.status);
  EXPECT_EQ(system.errors, c.errors);
  EXPECT_EQ(system.output(), "");
  EXPECT_EQ(passwords.prompts, c.asked ? std::vector<std::string>{"Password: "} : std::vector<std::string>{});
  EXPECT_EQ(system.randomCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerifierRuns,
    testing::Values(
        Case{"Pbkdf2Matches", {kPbkdf2Entry}, "passwd", 0, "Password matches\n"},
        Case{"Pbkdf2DoesNotMatch", {kPbkdf2Entry}, "passwe", 1, "Password does not match\n"},
        Case{"BcryptMatches", {kBcryptEntry}, "U*U*U*U*", 0, "Password matches\n"},
        Case{"BcryptDoesNotMatch", {kBcryptEntry}, "U*U*U*U", 1, "Password does not match\n"},
        Case{"BareKey", {R"("s3cret")"}, "s3cret", 0, "Password matches\n"},
        Case{"ClientEntry", {kClientEntry}, "passwd", 0, "Password matches\n"},
        Case{"ClientEntryForTheUser", {"-user", "bob", kClientEntry}, "passwd", 0, "Password matches\n"},
        Case{"ClientEntryForTheUserWrongPassword", {"--user=bob", kClientEntry}, "", 1, "Password does not match\n"},
        Case{"ClientEntryForAnotherUser",
             {"-user", "alice", kClientEntry},
             "passwd",
             1,
             "Entry is for user \"bob\", not \"alice\"\n",
             false},
        Case{"UserNameComparedExactly",
             {"-user", "Bob", kClientEntry},
             "passwd",
             1,
             "Entry is for user \"bob\", not \"Bob\"\n",
             false},
        Case{"BareEntryWithUser",
             {"-user", "bob", kPbkdf2Entry},
             "passwd",
             2,
             "Entry: -user needs a client entry, this is a password entry without a user name\n",
             false},
        Case{"ClientEntryWithoutPassword",
             {R"({"username":"bob"})"},
             "passwd",
             2,
             "Entry: client entry without \"password\"\n",
             false},
        Case{"UndecodableEntry",
             {R"({"key":"a","key":"b"})"},
             "passwd",
             2,
             "Entry: json: member \"key\" is given twice\n",
             false},
        Case{"UndecodableClientEntry",
             {R"({"username":1,"password":"p"})"},
             "p",
             2,
             "Entry: json: \"username\" must be a string, not a number\n",
             false},
        Case{"UncheckableEntry",
             {R"({"type":"pbkdf2","hash":"sha-1","key":"00"})"},
             "passwd",
             2,
             "Couldn't check password: pbkdf2: unsupported hash \"sha-1\"\n"},
        Case{"NoEntry", {}, "", 2, "Usage: qpv [-user username] entry\n" + std::string(kOptionList), false},
        Case{"TwoEntries",
             {"-user", "bob", kPbkdf2Entry, kPbkdf2Entry},
             "",
             2,
             "Usage: qpv [-user username] entry\n" + std::string(kOptionList),
             false},
        Case{"Help",
             {"-h", kPbkdf2Entry},
             "",
             0,
             "Usage of qpv:\n" + std::string(kOptionList) + std::string(test::kVerifierHelpLine),
             false},
        Case{"OptionError",
             {"-cost", "4", kPbkdf2Entry},
             "",
             2,
             "flag provided but not defined: -cost\nUsage of qpv:\n" + std::string(kOptionList) +
                 std::string(test::kVerifierHelpLine),
             false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Verifier, ReportsAPasswordThatCannotBeRead) {
  const std::vector<base::Secret> arguments{base::secretFrom("qpv"), base::secretFrom(kPbkdf2Entry)};
  fakes::FakeSystem system;
  fakes::FakePasswordSource passwords;
  passwords.failure = "standard input is empty";
  EXPECT_EQ(run(arguments, system, passwords), 2);
  EXPECT_EQ(system.errors, "Couldn't read password: standard input is empty\n");
}

TEST(Verifier, WithoutAProgramNameUsesItsOwn) {
  fakes::FakeSystem system;
  fakes::FakePasswordSource passwords;
  EXPECT_EQ(run({}, system, passwords), 2);
  EXPECT_EQ(system.errors, "Usage: quorvel-password-verifier [-user username] entry\n" + std::string(kOptionList));
}

}  // namespace
}  // namespace qpv
