/*
 * Runs the whole verifier through run, with a fake system and a fake password source in place of
 * the terminal, the files and the process's argument memory. Tables give the arguments and the
 * typed password, and the tests compare the exit status, the exact text on standard error, and
 * whether the password was asked for. That last check pins the order of work: faults in the
 * command line, the file or the entry must be reported before the prompt, while faults in checking
 * the key come after it. Separate tests cover -version, -file, the scrubbing of arguments, a
 * failed password read and a missing program name.
 */
#include "quorvel-password-verifier/driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/version.h"
#include "testing/fake_password_source.h"
#include "testing/fake_system.h"
#include "testing/texts.h"

namespace qpv {
namespace {

// RFC 7914, section 11: P "passwd", S "salt", c 1, dkLen 64.
const std::string kPbkdf2Entry =
    R"({"type":"pbkdf2","hash":"sha-256","key":"55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc)"
    R"(49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783","salt":"73616c74","iterations":1})";
// Built from kPbkdf2Entry when the program starts, so it must stay below it: strings at namespace
// scope are constructed in the order of their definitions within a file.
const std::string kClientEntry = R"({"username":"bob","password":)" + kPbkdf2Entry + "}";
// libxcrypt's table: "U*U*U*U*" at cost 5.
const std::string kBcryptEntry =
    R"({"type":"bcrypt","key":"$2a$05$CCCCCCCCCCCCCCCCCCCCC.ebmmSqlfcFhKGN/743nH7i03zpqftle"})";

// After a parse error of an entry whose member names lost their quotes.
constexpr std::string_view kMemberNamesHint =
    "A member name is a JSON string in double quotes: in double quotes the shell takes away each \" inside, so give "
    "the entry in single quotes\n";

// One run and all that it should show. The text in errors is the complete standard error, final
// newline included. Since asked comes last and defaults to true, a row may leave it out only if
// the run gets as far as the prompt; a row that ends earlier must say false.
struct Case {
  const char* name;
  std::vector<std::string> arguments;  // after the program name
  std::string password;
  int status;
  std::string errors;
  bool asked = true;  // whether the password was read
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing row would be printed
// as a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The fixture holds nothing: each row builds its own fakes in the test body, so no row can see
// what another wrote or asked.
class VerifierRuns : public testing::TestWithParam<Case> {};

TEST_P(VerifierRuns, StatusAndLine) {
  const Case& c = GetParam();
  // The program name comes first in the vector, as run expects, and it is the name that the usage
  // texts in the table show.
  std::vector<base::Secret> arguments{base::secretFrom("qpv")};
  for (const std::string& argument : c.arguments) arguments.push_back(base::secretFrom(argument));
  test::FakeSystem system;
  test::FakePasswordSource passwords;
  passwords.password = c.password;
  EXPECT_EQ(run(arguments, system, passwords), c.status);
  EXPECT_EQ(system.errors, c.errors);
  // The verdict goes to standard error, even for a match, so standard output stays empty in every
  // row.
  EXPECT_EQ(system.output(), "");
  // Compares the prompts themselves, so a second prompt or another wording fails as well as a
  // missing one.
  EXPECT_EQ(passwords.prompts, c.asked ? std::vector<std::string>{"Password: "} : std::vector<std::string>{});
  // The salt is taken from the entry, so a check has no need of random bytes.
  EXPECT_EQ(system.randomCalls, 0);
}

// Status 1 is a clear no, a wrong password or another user's entry; status 2 means that no answer
// was reached. UncheckableEntry and ShortKey keep asked at true because their entries decode and
// only Match refuses them. Columns count from 1: in {"key":hunter2} the h is at column 8. The
// longer hints belong to particular faults, so neighbouring rows show a similar fault without the
// hint. The function at the end makes each name part of a test name, so names must be unique and
// hold only letters, digits and underscores.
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
             "Couldn't check password: pbkdf2: unsupported hash (sha-256 is checked)\n"},
        Case{"ShortKey",
             {R"({"type":"pbkdf2","hash":"sha-256","key":"000000000000000000000000000000","salt":"00"})"},
             "passwd",
             2,
             "Couldn't check password: pbkdf2: a key of 15 bytes is too short to keep wrong passwords out (at least "
             "16)\n"},
        Case{"PasswordEntryWithoutKey",
             {R"({"type":"bcrypt"})"},
             "passwd",
             2,
             "Entry: json: a password entry must have \"key\"\n",
             false},
        Case{"EmptyObject", {"{}"}, "", 2, "Entry: json: a password entry must have \"key\"\n", false},
        Case{"MemberInOtherLetterCase",
             {R"({"type":"bcrypt","key":"$2a$05$CCCCCCCCCCCCCCCCCCCCC.ebmmSqlfcFhKGN/743nH7i03zpqftle","Type":""})"},
             "U*U*U*U*",
             2,
             "Entry: json: a member's name differs from \"type\" in letter case alone\n",
             false},
        // Not JSON, though it begins as a JSON null does.
        Case{"NotJsonAfterALiteral",
             {"nullable"},
             "",
             2,
             "Entry: json: parse error at line 1, column 5: invalid character after top-level value\n",
             false},
        // Inside the password object, a client entry's member names are
        // names it does not know, in any letter case.
        Case{"ClientMemberInOtherLetterCaseInThePassword",
             {R"({"username":"u","password":{"key":"pw","UserName":"x"}})"},
             "pw",
             0,
             "Password matches\n"},
        Case{"BothKindsOfMembers",
             {R"({"username":"bob","password":"p","key":"p"})"},
             "p",
             2,
             "Entry: json: an entry has the members of a client entry or those of a password entry, not both: "
             "\"username\" and \"key\"\n",
             false},
        Case{"ParseErrorQuotesNothing",
             {"\"s3cret"},
             "s3cret",
             2,
             "Entry: json: parse error at line 1, column 8: unexpected end of JSON input\n",
             false},
        Case{"PasswordInTheEntrysPlace",
             {"hunter2"},
             "hunter2",
             2,
             "Entry: json: parse error at line 1, column 1: invalid character looking for beginning of value\n"
             "The argument is the entry's JSON text, quoted for the shell; the password is not an argument: it is "
             "asked for at the terminal, or read from standard input\n",
             false},
        // An invalid literal where JSON has begun: the entry's own fault.
        Case{"InvalidLiteralInAnEntry",
             {R"({"key":hunter2})"},
             "hunter2",
             2,
             "Entry: json: parse error at line 1, column 8: invalid character looking for beginning of value\n",
             false},
        Case{"InvalidLiteralAfterAnEntry",
             {R"("hunter2" x)"},
             "hunter2",
             2,
             "Entry: json: parse error at line 1, column 11: invalid character after top-level value\n",
             false},
        Case{"NoEntry", {}, "", 2, test::verifierUsage("qpv"), false},
        Case{"TwoEntries",
             {"-user", "bob", kPbkdf2Entry, kPbkdf2Entry},
             "",
             2,
             test::verifierUsage("qpv") + std::string(test::kEntryIsOneArgument),
             false},
        // What the shell's brace expansion makes of an unquoted entry.
        Case{"EntrySplitByTheShell",
             {R"(type:bcrypt)", R"(key:$2a$10$nX3105vaX2wMaT6o52TrL.13ryhoJ8TXj4Dgdl5LoajxngHUEsy/S)"},
             "",
             2,
             test::verifierUsage("qpv") + std::string(test::kEntryIsOneArgument),
             false},
        // A double-quoted bcrypt entry after the shell's expansion of $2a,
        // $10 and $nX3105vaX2wMaT6o52TrL.
        Case{"BcryptKeyWithoutItsDollarFields",
             {R"({"type":"bcrypt","key":"a0.13ryhoJ8TXj4Dgdl5LoajxngHUEsy/S"})"},
             "pw",
             2,
             "Couldn't check password: bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text\n"
             "A bcrypt key begins with $2a$, $2b$ or $2y$ and its cost: in double quotes the shell replaces each $ "
             "and what follows it, so give the entry in single quotes\n"},
        // A double-quoted client entry after the shell has taken its inner
        // quotes: a letter where the first member name's quote stands. Any
        // other fault there, or one further on, is the entry's own.
        Case{"MemberNamesWithoutTheirQuotes",
             {"{username:bob,password:{type:bcrypt,key:a0.13ryhoJ8TXj4Dgdl5LoajxngHUEsy/S}}"},
             "pw",
             2,
             "Entry: json: parse error at line 1, column 2: invalid character looking for beginning of object key "
             "string\n" +
                 std::string(kMemberNamesHint),
             false},
        Case{"MemberNamesWithoutTheirQuotesAfterSpaceAndAByteOrderMark",
             {"\xef\xbb\xbf \n{\tType:pbkdf2}"},
             "pw",
             2,
             "Entry: json: parse error at line 2, column 3: invalid character looking for beginning of object key "
             "string\n" +
                 std::string(kMemberNamesHint),
             false},
        Case{"AMemberNameWithoutQuotesFurtherOn",
             {R"({"type":"bcrypt",key:1})"},
             "pw",
             2,
             "Entry: json: parse error at line 1, column 18: invalid character looking for beginning of object key "
             "string\n",
             false},
        Case{"ADigitWhereTheFirstMemberNameGoes",
             {"{1:2}"},
             "pw",
             2,
             "Entry: json: parse error at line 1, column 2: invalid character looking for beginning of object key "
             "string\n",
             false},
        Case{"AnInnerMemberNameWithoutQuotes",
             {R"({"username":"bob","password":{type:pbkdf2}})"},
             "pw",
             2,
             "Entry: json: parse error at line 1, column 31: invalid character looking for beginning of object key "
             "string\n",
             false},
        // With a $ left, the key is some other fault.
        Case{"BcryptKeyCutShort",
             {R"({"type":"bcrypt","key":"$2a$10$nX31"})"},
             "pw",
             2,
             "Couldn't check password: bcrypt: malformed hash: not a 60-character $2a$, $2b$ or $2y$ text\n"},
        Case{"Help",
             {"-h", kPbkdf2Entry},
             "",
             0,
             "Usage of qpv:\n" + std::string(test::kVerifierOptionList) + std::string(test::kVerifierHelpLine),
             false},
        Case{"OptionError",
             {"-cost", "4", kPbkdf2Entry},
             "",
             2,
             "flag provided but not defined: -cost\nUsage of qpv:\n" + std::string(test::kVerifierOptionList) +
                 std::string(test::kVerifierHelpLine),
             false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Verifier, VersionNeedsNoEntryAndGoesToStandardOutput) {
  // The operands "{" and "}" are neither decoded nor counted once the version is asked for. In the
  // last row the later -version=t overrides -version=false, so t is accepted as true and the last
  // value wins.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-version"},
                                             {"--version", "{", "}"},
                                             {"-user", "bob", "-version"},
                                             {"-version=false", "-version=t", "{"}}) {
    // The path here differs from the name in the expected line, which shows that the version text
    // uses the verifier's fixed name and not the one it was started by.
    std::vector<base::Secret> secrets{base::secretFrom("./qpv")};
    for (const std::string& argument : arguments) secrets.push_back(base::secretFrom(argument));
    test::FakeSystem system;
    test::FakePasswordSource passwords;
    EXPECT_EQ(run(secrets, system, passwords), 0);
    EXPECT_EQ(system.output(), "quorvel-password-verifier " + std::string(cli::version()) + "\n");
    EXPECT_EQ(system.errors, "");
    EXPECT_TRUE(passwords.prompts.empty());

    // The same arguments with the first write failing: a version that could not be written must
    // not end with status 0, and the reason goes to standard error.
    test::FakeSystem full;
    full.writeFailsAt = 0;
    EXPECT_EQ(run(secrets, full, passwords), 2);
    EXPECT_EQ(full.errors, "Couldn't write the version: write /dev/stdout: No space left on device\n");
  }
}

// -file: the user's client entry found in a file of entries.
TEST(VerifierFile, FindsTheUsersEntryOrSaysWhyNot) {
  // Three top-level values follow one another, with no array around them. The first is a bare key
  // that has no user name, so a search for alice finds nothing although the text contains her
  // name.
  const std::string entries =
      "\"alice-password\"\n" + kClientEntry + "\n" + R"({"username":"carol","password":"c"})" + "\n";
  // Here asked has no default, so each row states it. There is no name either; failures are
  // labelled with the row's last argument.
  struct FileCase {
    std::vector<std::string> arguments;
    std::string password;
    int status;
    std::string errors;
    bool asked;
  };
  // Rows that end in this text are refused as misuse of the command line: the reason comes first,
  // then the usage. The other faults concern the file's contents or the reading of it and print
  // one line alone.
  const std::string usage = test::verifierUsage("qpv");
  const FileCase cases[] = {
      {{"-user", "bob", "-file", "e.json"}, "passwd", 0, "Password matches\n", true},
      {{"-file=e.json", "-user=bob"}, "passwe", 1, "Password does not match\n", true},
      {{"-user", "carol", "-file", "e.json"}, "c", 0, "Password matches\n", true},
      {{"-user", "alice", "-file", "e.json"}, "", 1, "No client entry for \"alice\" in e.json\n", false},
      {{"-user", "bob", "-file", "twice.json"},
       "",
       2,
       "Entries in twice.json: json: the entries at line 1, column 1 and line 2, column 1 differ; the file holds "
       "2 entries for \"bob\"\n",
       false},
      // bob's entry in another letter case is bob's too, and the one inside
      // carol's password is none.
      {{"-user", "bob", "-file", "near.json"},
       "",
       2,
       "Entries in near.json: json: the entry at line 2, column 1: a member's name differs from \"username\" in "
       "letter case alone\n",
       false},
      {{"-user", "dave", "-file", "near.json"}, "", 1, "No client entry for \"dave\" in near.json\n", false},
      {{"-user", "bob", "-file", "places.json"},
       "",
       2,
       "Entries in places.json: json: the entry at line 3, column 5: number too large at line 4, column 45\n",
       false},
      {{"-user", "bob", "-file", "bad.json"},
       "",
       2,
       "Entries in bad.json: json: parse error at line 2, column 1: invalid character looking for beginning "
       "of value\n",
       false},
      {{"-user", "bob", "-file", "big.json"},
       "",
       2,
       "Couldn't read entries: read big.json: the file holds more than 16777216 bytes\n",
       false},
      {{"-user", "bob", "-file", "none.json"},
       "",
       2,
       "Couldn't read entries: open none.json: No such file or directory\n",
       false},
      {{"-file", "e.json"},
       "",
       2,
       "-file needs -user: the file is searched for that user's client entry\n" + usage,
       false},
      {{"-user", "bob", "-file", "e.json", kClientEntry},
       "",
       2,
       "-file takes the place of the entry argument: give one or the other\n" + usage,
       false},
      {{"-user", "bob", "-file", "-"},
       "",
       2,
       "-file names standard input, which carries the password\n" + usage,
       false},
      {{"-user", "bob", "-file", "/dev/stdin"},
       "",
       2,
       "-file names standard input, which carries the password\n" + usage,
       false},
      {{"-user", "bob", "-file", "/proc/self/fd/0"},
       "",
       2,
       "-file names standard input, which carries the password\n" + usage,
       false},
      {{"-user", "bob", "-file", "/dev/tty"}, "", 2, "-file names a terminal, not a file of entries\n" + usage, false},
      {{"-user", "bob", "-file", ""}, "", 2, "-file needs a path\n" + usage, false},
      {{"-file=e.json", "-file="}, "", 2, "-file needs a path\n" + usage, false},
  };
  for (const FileCase& c : cases) {
    std::vector<base::Secret> arguments{base::secretFrom("qpv")};
    for (const std::string& argument : c.arguments) arguments.push_back(base::secretFrom(argument));
    test::FakeSystem system;
    // A name absent from this list, such as none.json, gives the row for a file that does not
    // exist. The text of big.json is 16777217 spaces, one byte over the limit, so it is refused
    // for its size before its contents matter.
    system.files = {
        {"e.json", entries},
        {"twice.json", kClientEntry + "\n" + R"({"username":"bob","password":"other"})"},
        {"bad.json", kClientEntry + "\nhunter2"},
        {"near.json", kClientEntry + "\n" + R"({"USERNAME":"bob","password":"other"})" + "\n" +
                          R"({"username":"carol","password":{"username":"dave","password":"d"}})"},
        {"places.json",
         "{\"groups\":\n  [\n    {\"username\":\"bob\",\n     \"password\":{\"key\":\"x\",\"iterations\":1e999}}]}"},
        {"big.json", std::string((std::size_t{16} << 20) + 1, ' ')}};
    // Reading this path yields a Terminal in place of text, and the driver turns that into a usage
    // error.
    system.terminals = {"/dev/tty"};
    test::FakePasswordSource passwords;
    passwords.password = c.password;
    // The label is only a hint: several rows end in e.json, so tell them apart by the expected
    // text.
    EXPECT_EQ(run(arguments, system, passwords), c.status) << c.arguments.back();
    EXPECT_EQ(system.errors, c.errors) << c.arguments.back();
    EXPECT_EQ(passwords.prompts.size(), c.asked ? 1u : 0u) << c.arguments.back();
  }
}

// Reads the password as the fake does, noting whether the arguments were
// scrubbed by then.
class ScrubWatchingSource : public test::FakePasswordSource {
 public:
  // Keeps a reference to the system, which must therefore outlive this source; the test below
  // declares the system first.
  explicit ScrubWatchingSource(const test::FakeSystem& system) : system_(system) {}
  // Stays empty until the first read, so a run that ends before the prompt can be told from one
  // that read too early.
  std::optional<std::size_t> scrubbedWhenRead;
  // The driver calls this through the PasswordSource reference that run takes. The note is made
  // before the fake answers, so it shows the state at the moment when the user would begin to
  // type.
  base::Result<base::Secret> readPassword(std::string_view prompt) override {
    scrubbedWhenRead = system_.scrubbedFrom;
    return FakePasswordSource::readPassword(prompt);
  }

 private:
  // A reference and not a copy, because the scrubbing happens after this object is built; a copy
  // would still show the state before the run.
  const test::FakeSystem& system_;
};

TEST(Verifier, ScrubsEveryArgumentBeforeTheFirstWriteAndTheRead) {
  // The rows leave run by different ways: a password check, a decoding fault, a usage error, help,
  // the version, an unknown option and a file search. Scrubbing tied to just one of these ways
  // would fail in the others.
  const std::vector<std::string> cases[] = {
      {R"("s3cret")"},
      {"-user", "bob", kClientEntry},
      {"--user=bob", kClientEntry},
      {"--", R"("s3cret")"},
      {"{"},  // an entry that cannot be decoded may still be the password
      {R"("a")", R"("b")"},
      {},
      {"-h", R"("s3cret")"},
      {"-version", R"("s3cret")"},
      {"-cost", R"("s3cret")"},
      {"-user", "bob", "-file", "e.json"},
  };
  for (const std::vector<std::string>& c : cases) {
    std::vector<base::Secret> arguments{base::secretFrom("qpv")};
    for (const std::string& argument : c) arguments.push_back(base::secretFrom(argument));
    test::FakeSystem system;
    // Present for every row, though only the last one reads it.
    system.files = {{"e.json", kClientEntry}};
    ScrubWatchingSource passwords(system);
    // Right for the bare key but wrong for bob's entry. That makes no difference, since the status
    // is discarded and only the scrubbing is examined.
    passwords.password = "s3cret";
    (void)run(arguments, system, passwords);
    // Scrubbing starts at index 1, which leaves the program name at index 0 readable. It is
    // expected even in the row with no arguments, where nothing follows the name.
    EXPECT_EQ(system.scrubbedFrom, 1u) << testing::PrintToString(c);
    EXPECT_FALSE(system.wroteBeforeScrub) << testing::PrintToString(c);
    // Rows such as -h or "{" end before the prompt and leave scrubbedWhenRead empty, so the check
    // applies only where a read took place.
    if (!passwords.prompts.empty()) {
      EXPECT_EQ(passwords.scrubbedWhenRead, 1u);
    }
  }
}

TEST(Verifier, ReportsAPasswordThatCannotBeRead) {
  // The entry is a good one, because decoding comes first and a fault there would end the run
  // before the password source is used.
  const std::vector<base::Secret> arguments{base::secretFrom("qpv"), base::secretFrom(kPbkdf2Entry)};
  test::FakeSystem system;
  test::FakePasswordSource passwords;
  passwords.failure = "standard input is empty";
  // Status 2 and not 1: with no password read, nothing was compared, so this must not look like a
  // mismatch.
  EXPECT_EQ(run(arguments, system, passwords), 2);
  EXPECT_EQ(system.errors, "Couldn't read password: standard input is empty\n");
}

TEST(Verifier, WithoutAProgramNameUsesItsOwn) {
  test::FakeSystem system;
  test::FakePasswordSource passwords;
  // The empty vector lacks both a program name and an entry. The missing entry gives status 2 and
  // the usage text, and the missing name makes that text fall back to kProgramName.
  EXPECT_EQ(run({}, system, passwords), 2);
  EXPECT_EQ(system.errors, test::verifierUsage("quorvel-password-verifier"));
}

}  // namespace
}  // namespace qpv
