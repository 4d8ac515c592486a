/*
 * Runs the password generator's run function from start to finish against fakes and checks exit
 * status, standard output, standard error and the resources used on the way. The runWith helpers
 * build the argument vector, while FakeSystem records writes, errors, random draws, memory queries
 * and scrubbing, and FakePasswordSource plays standard input or a terminal. Expected entries can
 * be fixed text because the fake random source hands out the bytes 00, 01, 02 and so on, in order
 * and afresh for each FakeSystem. Two parameterized tables hold the fatal diagnostics, one for
 * passwords given as arguments and one for -stdin. The last test checks the formatting of the
 * dated line those diagnostics share.
 */
#include "quorvel-password-generator/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/diagnostic.h"
#include "cli/version.h"
#include "quorvel-password-generator/options.h"
#include "testing/fake_password_source.h"
#include "testing/fake_system.h"

namespace qpg {
namespace {

using test::FakeSystem;

// PBKDF2-HMAC-SHA-256 of "pw", 4096 iterations, 32 bytes, computed with
// OpenSSL, for the salts that the fake random source hands out.
constexpr std::string_view kKeyFirstSalt = "3f631123f00e54927df5c621023fd68d573dffb51eaa9f9d80d7de689c32dfd5";
// Goes with the salt bytes 08 to 0f, which the second eight-byte draw yields. It applies only when
// the first password in the same FakeSystem took exactly the bytes 00 to 07.
constexpr std::string_view kKeySecondSalt = "fd5bede05c943728624a7a8081367b27bcdfce589029444599ff52a91a8bc981";
// Here the password is the empty string and the salt is the first one, 0001020304050607.
constexpr std::string_view kKeyEmptyPassword = "ad697f003f3288c7751927d356bf7bc7415d8ea87190e42a950b8a19badcc5a5";
// The password is "pw" again, with a salt of no bytes, as -salt 0 produces it.
constexpr std::string_view kKeyEmptySalt = "4849d146dc4625a0488ec63f91bc8850d8a754882d19910cb629ab0f579ed63a";

// Builds the exact JSON for the default algorithm and 4096 iterations, with both values already in
// hex. Field order and the absence of spaces matter, since the tests compare whole strings. The
// line feed is left to the caller, because an entry may also sit inside a client entry, where none
// may follow it.
std::string entry(std::string_view key, std::string_view salt) {
  return R"({"type":"pbkdf2","hash":"sha-256","key":")" + std::string(key) + R"(","salt":")" + std::string(salt) +
         R"(","iterations":4096})";
}

// The salt text must be the one its key was computed with: changing either alone describes an
// entry that no run can produce.
const std::string kFirstEntry = entry(kKeyFirstSalt, "0001020304050607");
const std::string kSecondEntry = entry(kKeySecondSalt, "08090a0b0c0d0e0f");

// Puts "qpg" in front as the program name, so the given arguments start at index 1. That is why
// help and usage texts are expected for "qpg" and why scrubbing is expected to begin at 1.
int runWith(FakeSystem& system, const std::vector<std::string>& arguments, test::FakePasswordSource& input) {
  std::vector<base::Secret> secrets{base::secretFrom("qpg")};
  for (const std::string& argument : arguments) secrets.push_back(base::secretFrom(argument));
  return run(secrets, system, input);
}

// For runs whose passwords are arguments. The source has no lines and no answers, so a run that
// turned to it by mistake would get no password from it.
int runWith(FakeSystem& system, const std::vector<std::string>& arguments) {
  test::FakePasswordSource unused;
  return runWith(system, arguments, unused);
}

// The same password twice must give two different entries, since each draws its own eight-byte
// salt: 00 to 07 for the first, 08 to 0f for the second. Comparing the list of writes, not the
// joined output, also catches an entry split over two writes or two entries merged into one.
TEST(Driver, WritesOneLinePerPasswordInOneWriteEach) {
  FakeSystem system;
  EXPECT_EQ(runWith(system, {"pw", "pw"}), 0);
  EXPECT_EQ(system.writes, (std::vector<std::string>{kFirstEntry + "\n", kSecondEntry + "\n"}));
  EXPECT_EQ(system.errors, "");
  EXPECT_EQ(system.randomCalls, 2);
}

TEST(Driver, WrapsEntriesInClientEntriesForAUser) {
  FakeSystem system;
  EXPECT_EQ(runWith(system, {"-user", "alice", "pw"}), 0);
  EXPECT_EQ(system.output(), R"({"username":"alice","password":)" + kFirstEntry + "}\n");

  // A repeated option takes its last value, so the empty -user= cancels alice, and an empty user
  // name means a bare entry without the client wrapper.
  FakeSystem empty;
  EXPECT_EQ(runWith(empty, {"-user", "alice", "-user=", "pw"}), 0);
  EXPECT_EQ(empty.output(), kFirstEntry + "\n");
}

// An empty argument counts as a password and gets an entry. Input through -stdin differs: there an
// empty line or an empty answer ends the run.
TEST(Driver, EmptyPasswordAndZeroSalt) {
  FakeSystem system;
  EXPECT_EQ(runWith(system, {""}), 0);
  EXPECT_EQ(system.output(), entry(kKeyEmptyPassword, "0001020304050607") + "\n");

  FakeSystem noSalt;
  // Failure positions count from 0, so this would make the very first draw fail.
  noSalt.randomFailsAt = 0;  // a zero-length salt asks nothing of the source
  EXPECT_EQ(runWith(noSalt, {"-salt", "0", "pw"}), 0);
  EXPECT_EQ(noSalt.randomCalls, 0);
  EXPECT_EQ(noSalt.output(), R"({"type":"pbkdf2","hash":"sha-256","key":")" + std::string(kKeyEmptySalt) +
                                 R"(","iterations":4096})"
                                 "\n");
}

// With at most 3 bytes a call, the eight-byte salt takes 3, 3 and 2 bytes, hence three calls. The
// entry must equal the one from a single full read, which shows that the pieces are joined in
// order with no byte lost or overwritten.
TEST(Driver, AsksAgainAfterShortReads) {
  FakeSystem system;
  system.randomChunk = 3;
  EXPECT_EQ(runWith(system, {"pw"}), 0);
  EXPECT_EQ(system.randomCalls, 3);
  EXPECT_EQ(system.output(), kFirstEntry + "\n");
}

TEST(Driver, AlgorithmNamesIgnoreCase) {
  // The third name holds U+212A, the Kelvin sign, in UTF-8. It folds to k under Unicode case
  // folding, so a comparison that folds ASCII alone would reject it. The literal is split because
  // a hex escape takes in all hex digits after it, and d, f and 2 would otherwise be read as part
  // of \xaa.
  for (const char* name : {"PBKDF2", "Pbkdf2",
                           "pb\xe2\x84\xaa"
                           "df2"}) {
    FakeSystem system;
    EXPECT_EQ(runWith(system, {"-hash", name, "pw"}), 0) << name;
    EXPECT_EQ(system.output(), kFirstEntry + "\n") << name;
  }
}

// After "--" even -h is a password, so one entry is written. Key length 16 is the smallest
// accepted with PBKDF2, and a single iteration is enough because only the number of writes is
// checked.
TEST(Driver, OptionsLikeArgumentsAfterThePasswordsArePasswords) {
  FakeSystem system;
  EXPECT_EQ(runWith(system, {"-iterations", "1", "-key", "16", "--", "-h"}), 0);
  EXPECT_EQ(system.writes.size(), 1u);
  // The same arguments without "--": now -h is parsed as an option, and help goes to standard
  // error, so standard output stays empty while the status is still 0.
  FakeSystem same;
  EXPECT_EQ(runWith(same, {"-iterations", "1", "-key", "16", "-h"}), 0);
  EXPECT_EQ(same.output(), "") << "-h before any password asks for help";
}

TEST(Driver, ScrubsEveryArgumentBeforeTheFirstWrite) {
  // A run, help, the version, an option error, the usage: any argument may
  // be a password.
  const std::vector<std::vector<std::string>> runs = {{"-user", "u", "a", "b"},
                                                      {"-h", "s3cret"},
                                                      {"-version", "s3cret"},
                                                      {"-bogus", "s3cret"},
                                                      {"-user", "s3cret"},
                                                      {"-stdin", "s3cret"},
                                                      {}};
  // The exit status differs between these runs and is dropped on purpose; the order of scrubbing
  // and writing is what counts here.
  for (const std::vector<std::string>& arguments : runs) {
    FakeSystem system;
    (void)runWith(system, arguments);
    // Scrubbing starts at index 1 and leaves out index 0, the program name, which is no password.
    // This holds for the empty argument list as well.
    EXPECT_EQ(system.scrubbedFrom, 1u) << testing::PrintToString(arguments);
    EXPECT_FALSE(system.wroteBeforeScrub) << testing::PrintToString(arguments);
    // Each run has to print something on one of the two streams. A silent run would pass the check
    // on the order of scrubbing and writing without having tested it.
    EXPECT_FALSE(system.errors.empty() && system.writes.empty()) << testing::PrintToString(arguments);
  }
}

// Help takes effect where it is met: -salt 4 before it is accepted, and the unknown -bogus after
// it is not reported, which would have given status 2. No salt is drawn either.
TEST(Driver, HelpGoesToStandardErrorWithStatusZero) {
  for (const char* help : {"-h", "-help", "--h", "--help"}) {
    FakeSystem system;
    EXPECT_EQ(runWith(system, {"-salt", "4", help, "-bogus"}), 0);
    EXPECT_EQ(system.errors, helpText("qpg"));
    EXPECT_TRUE(system.writes.empty());
    EXPECT_EQ(system.randomCalls, 0);
  }
}

// Like help, the version ends parsing on the spot, so neither -bogus nor the clash between -stdin
// and a password on the command line is reported. The printed name is fixed and does not follow
// the "qpg" at index 0, unlike the help and usage texts.
TEST(Driver, VersionGoesToStandardOutputUnderTheCommandsOwnName) {
  for (const char* version : {"-version", "--version", "-version=1", "-version=True"}) {
    FakeSystem system;
    EXPECT_EQ(runWith(system, {"-stdin", version, "-bogus", "pw"}), 0);
    EXPECT_EQ(system.writes,
              std::vector<std::string>{"quorvel-password-generator " + std::string(cli::version()) + "\n"});
    EXPECT_EQ(system.errors, "");
    EXPECT_EQ(system.randomCalls, 0);
  }
  // A boolean option like any other: false does nothing, anything else is
  // an option error.
  FakeSystem off;
  // A false value lets parsing go on, and the password after it is handled as usual.
  EXPECT_EQ(runWith(off, {"-version=false", "-version=0", "pw"}), 0);
  EXPECT_EQ(off.output(), kFirstEntry + "\n");
  FakeSystem maybe;
  EXPECT_EQ(runWith(maybe, {"-version=maybe", "pw"}), 2);
  EXPECT_EQ(maybe.errors, "invalid boolean value \"maybe\" for -version: parse error\n" + helpText("qpg"));
  EXPECT_TRUE(maybe.writes.empty());
  FakeSystem full;
  // The first write fails, so the version cannot be delivered. That must end in status 1 with a
  // dated line, not in a silent success.
  full.writeFailsAt = 0;
  EXPECT_EQ(runWith(full, {"-version"}), 1);
  EXPECT_EQ(full.errors,
            "2026/01/02 03:04:05 Couldn't write the version: write /dev/stdout: No space left on device\n");
}

// The value 08 is refused, not read as 8. Option errors carry no date and are followed by the full
// help text, while the fatal diagnostics further down are dated, stand alone and give status 1.
TEST(Driver, OptionErrorsPrintTheMessageThenHelpWithStatusTwo) {
  FakeSystem system;
  EXPECT_EQ(runWith(system, {"-iterations", "08", "pw"}), 2);
  EXPECT_EQ(system.errors, "invalid value \"08\" for flag -iterations: parse error\n" + helpText("qpg"));
  EXPECT_TRUE(system.writes.empty());
}

// The lack of a password is noticed before the algorithm name is looked at, so -hash md5 gives the
// usage here and not "Unknown hash type". A lone "--" ends the options and supplies no password.
// The short usage text is expected, not the help text that option errors print.
TEST(Driver, NoPasswordPrintsUsageWithStatusTwo) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"-user", "u"}, {"-hash", "md5"}, {"--"}}) {
    FakeSystem system;
    EXPECT_EQ(runWith(system, arguments), 2);
    EXPECT_EQ(system.errors, usageText("qpg"));
    EXPECT_TRUE(system.writes.empty());
    EXPECT_EQ(system.randomCalls, 0);
  }
}

// An empty vector has no index 0 to take a name from, so the usage falls back on the command's own
// name. Calling run directly is needed here because runWith puts "qpg" in front.
TEST(Driver, WithoutAnyArgumentVectorItStillPrintsUsage) {
  FakeSystem system;
  test::FakePasswordSource input;
  EXPECT_EQ(run({}, system, input), 2);
  EXPECT_EQ(system.errors, usageText("quorvel-password-generator"));
}

// What the fake system gives as the available memory where a test needs the
// figure: 128 MiB.
constexpr std::uint64_t kFigure = std::uint64_t{128} << 20;

// The fatal diagnostics: a dated line, status 1, nothing more handled.
struct FatalCase {
  std::vector<std::string> arguments;
  // The text between the date and the final line feed, both of which the test adds.
  std::string message;
  // Draws made by the time the run ends. It is 1 for an unknown algorithm, which is noticed after
  // the first salt, and 0 where a length is refused first.
  int randomCalls;
  // The default of 16 GiB is the 17179869184 bytes quoted in the messages of the cases that set no
  // figure of their own.
  std::uint64_t memory = std::uint64_t{16} << 30;  // what is available, as the fake system tells it
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of FatalCase. Without it a failing case would be shown as raw bytes instead of its arguments.
void PrintTo(const FatalCase& c, std::ostream* os) { *os << testing::PrintToString(c.arguments); }

class FatalDiagnostics : public testing::TestWithParam<FatalCase> {};

// The cases also fix which complaint wins when several apply. A negative salt comes first, then
// the key length if the algorithm is PBKDF2, then the memory needed, and an unknown algorithm
// last, after a salt was drawn. So -salt -1 with md5 names the salt, and -key 3 with md5 names
// md5.
TEST_P(FatalDiagnostics, EndTheRunBeforeAnyOutput) {
  FakeSystem system;
  system.memory = GetParam().memory;
  EXPECT_EQ(runWith(system, GetParam().arguments), 1);
  EXPECT_EQ(system.errors, "2026/01/02 03:04:05 " + GetParam().message + "\n");
  EXPECT_TRUE(system.writes.empty());
  EXPECT_EQ(system.randomCalls, GetParam().randomCalls);
}

// For PBKDF2 the need is 7 bytes per salt byte, 6 per key byte and 1024 more. With -salt 8000000
// -key 20000000 the parts are 56000000 and 120000000, so the key is named; 12000000 and 14000000
// both weigh 84000000, and the salt is named. For other names only the salt buffer and the 1024
// count: 134216705 needs 134217729, one byte more than 128 MiB. In the last case a figure of
// UINT64_MAX lets the length pass, so the failure comes from the allocation itself.
INSTANTIATE_TEST_SUITE_P(
    Table, FatalDiagnostics,
    testing::Values(
        // An unknown name is noticed after the first salt is drawn.
        FatalCase{{"-hash", "md5", "a", "b"}, "Unknown hash type md5", 1},
        FatalCase{{"-hash", "sha-256", "a"}, "Unknown hash type sha-256", 1},
        FatalCase{{"-hash", "pbkdf2 ", "a"}, "Unknown hash type pbkdf2 ", 1},
        FatalCase{{"-hash", "pbkdf2\xff", "a"}, "Unknown hash type pbkdf2\xff", 1},
        // Lengths that cannot make an entry are refused before anything is drawn.
        FatalCase{{"-salt", "-1", "a"}, "Invalid salt length -1", 0},
        FatalCase{{"-salt", "-1", "-hash", "md5", "a"}, "Invalid salt length -1", 0},
        FatalCase{{"-key", "-5", "a"}, "Invalid key length -5", 0},
        FatalCase{
            {"-key", "137438953441", "a"}, "Key length 137438953441 exceeds the PBKDF2 limit of 137438953440 bytes", 0},
        FatalCase{{"-key", "-9223372036854775808", "a"}, "Invalid key length -9223372036854775808", 0},
        // Keys so short that a wrong password matches by chance.
        FatalCase{{"-key", "0", "a"}, "Key length 0 is below the minimum of 16 bytes", 0},
        FatalCase{{"-key", "1", "a"}, "Key length 1 is below the minimum of 16 bytes", 0},
        FatalCase{{"-key", "15", "-hash", "PBKDF2", "a"}, "Key length 15 is below the minimum of 16 bytes", 0},
        FatalCase{{"-salt", "-2", "-key", "15", "a"}, "Invalid salt length -2", 0},
        // With an unknown algorithm the key length is not looked at.
        FatalCase{{"-key", "3", "-hash", "md5", "a"}, "Unknown hash type md5", 1},
        FatalCase{{"-key", "0x7fffffffffffffff", "-hash", "md5", "a"}, "Unknown hash type md5", 1},
        // Lengths whose entry would not fit in the machine's memory, whatever
        // the system would promise; the one that weighs most is named.
        FatalCase{
            {"-salt", "0x4000000000000000", "a"},
            "Salt length 4611686018427387904 needs more memory than this machine has available (17179869184 bytes)",
            0},
        FatalCase{
            {"-salt", "0x7fffffffffffffff", "-key", "0x7fffffffffffffff", "-hash", "bcrypt", "a"},
            "Salt length 9223372036854775807 needs more memory than this machine has available (17179869184 bytes)",
            0},
        FatalCase{{"-key", "137438953440", "a"},
                  "Key length 137438953440 needs more memory than this machine has available (17179869184 bytes)",
                  0},
        // Beyond 64 MiB the system's figure counts, here 128 MiB.
        FatalCase{{"-key", "30000000", "a"},
                  "Key length 30000000 needs more memory than this machine has available (134217728 bytes)",
                  0,
                  kFigure},
        FatalCase{{"-salt", "30000000", "a"},
                  "Salt length 30000000 needs more memory than this machine has available (134217728 bytes)",
                  0,
                  kFigure},
        FatalCase{{"-salt", "8000000", "-key", "20000000", "a"},
                  "Key length 20000000 needs more memory than this machine has available (134217728 bytes)",
                  0,
                  kFigure},
        // Seven bytes of need per salt byte, six per key byte: equal needs name the salt.
        FatalCase{{"-salt", "12000000", "-key", "14000000", "a"},
                  "Salt length 12000000 needs more memory than this machine has available (134217728 bytes)",
                  0,
                  kFigure},
        // On either side of what an entry needs: for -key 22369442, six bytes
        // a key byte, seven a salt byte and 1024 besides make 134217732.
        FatalCase{{"-key", "22369442", "a"},
                  "Key length 22369442 needs more memory than this machine has available (134217730 bytes)",
                  0,
                  134217730},
        FatalCase{{"-key", "22369442", "a"},
                  "Key length 22369442 needs more memory than this machine has available (134217731 bytes)",
                  0,
                  134217731},
        FatalCase{{"-salt", "134216705", "-hash", "bcrypt", "a"},
                  "Salt length 134216705 needs more memory than this machine has available (134217728 bytes)",
                  0,
                  kFigure},
        // One byte past 64 MiB asks for the figure.
        FatalCase{{"-salt", "67107841", "-hash", "bcrypt", "a"},
                  "Salt length 67107841 needs more memory than this machine has available (67108864 bytes)",
                  0,
                  67108864},
        FatalCase{{"-salt", "200000000", "-hash", "bcrypt", "a"},
                  "Salt length 200000000 needs more memory than this machine has available (134217728 bytes)",
                  0,
                  kFigure},
        FatalCase{{"-salt", "200000000", "-hash", "md5", "a"},
                  "Salt length 200000000 needs more memory than this machine has available (134217728 bytes)",
                  0,
                  kFigure},
        // Beyond any address space: the allocation fails for real.
        FatalCase{{"-salt", "0x4000000000000000", "a"},
                  "Couldn't allocate a salt of 4611686018427387904 bytes",
                  0,
                  UINT64_MAX}));

TEST(Driver, LengthsThatNeedAtMost64MiBAreMadeWithoutTheMemoryFigure) {
  // The figure would refuse anything, were it asked for.
  FakeSystem defaults;
  // A run that compared its need with this figure would end in status 1, so status 0 already shows
  // that it was not consulted; the query count confirms it.
  defaults.memory = 0;
  EXPECT_EQ(runWith(defaults, {"pw"}), 0) << defaults.errors;
  EXPECT_EQ(defaults.output(), kFirstEntry + "\n");
  EXPECT_EQ(defaults.memoryQueries, 0);

  FakeSystem pbkdf2;
  pbkdf2.memory = 0;
  // The need is 7 * 3000 + 6 * 7000 + 1024 = 64024 bytes, far below 64 MiB.
  EXPECT_EQ(runWith(pbkdf2, {"-salt", "3000", "-key", "7000", "-iterations", "1", "pw"}), 0) << pbkdf2.errors;
  ASSERT_EQ(pbkdf2.writes.size(), 1u);
  // The line with key and salt left empty. Each byte adds two hex digits, so the full line is
  // longer by 14000 characters for the key and 6000 for the salt. The iteration count belongs in
  // the frame too, because its digits add to the length.
  const std::string_view frame = R"({"type":"pbkdf2","hash":"sha-256","key":"","salt":"","iterations":1})"
                                 "\n";
  EXPECT_EQ(pbkdf2.writes[0].size(), frame.size() + 2 * 7000 + 2 * 3000);
  EXPECT_EQ(pbkdf2.memoryQueries, 0);

  // A bcrypt salt of 64 MiB less the 1024 bytes besides.
  FakeSystem bcrypt;
  bcrypt.memory = 0;
  // 67107840 + 1024 is exactly 67108864, so the limit itself still passes without a query. One
  // salt byte more, as in the table above, makes the run ask for the figure. Cost 4 is the lowest
  // that bcrypt accepts.
  EXPECT_EQ(runWith(bcrypt, {"-hash", "bcrypt", "-cost", "4", "-salt", "67107840", "pw"}), 0) << bcrypt.errors;
  EXPECT_EQ(bcrypt.writes.size(), 1u);
  EXPECT_EQ(bcrypt.memoryQueries, 0);
}

TEST(Driver, LengthsThatFitTheMemoryFigureAreAccepted) {
  // Exactly what the entry needs: 134217732 bytes for -key 22369442, the
  // salt buffer and 1024 bytes for a bcrypt salt of 134216704. bcrypt
  // takes no key, so its length does not count.
  struct Exact {
    std::vector<std::string> arguments;
    std::uint64_t memory;
  };
  // Each figure equals the need, so a check that refused equality would fail here. In the third
  // case 67108000 + 1024 = 67109024 lies just above 64 MiB, which makes the run ask, while
  // counting the key of 100000000 bytes would push the need far beyond the figure.
  for (const Exact& exact :
       {Exact{{"-key", "22369442", "-iterations", "1", "pw"}, 134217732},
        Exact{{"-hash", "bcrypt", "-cost", "4", "-salt", "134216704", "pw"}, kFigure},
        Exact{{"-hash", "bcrypt", "-cost", "4", "-salt", "67108000", "-key", "100000000", "pw"}, 67109024}}) {
    FakeSystem system;
    system.memory = exact.memory;
    EXPECT_EQ(runWith(system, exact.arguments), 0) << system.errors;
    EXPECT_EQ(system.writes.size(), 1u) << exact.memory;
    // The figure is asked for once, which also proves that these lengths are past the point where
    // no query is made.
    EXPECT_EQ(system.memoryQueries, 1) << exact.memory;
  }
}

// Position 1 is the second draw. The first entry is already written and stays, the second password
// ends the run, and the third is not reached. The failed draw is included in the count of 2.
TEST(Driver, AFailingRandomSourceEndsTheRunAtThatPassword) {
  FakeSystem system;
  system.randomFailsAt = 1;
  EXPECT_EQ(runWith(system, {"pw", "pw", "pw"}), 1);
  EXPECT_EQ(system.writes, std::vector<std::string>{kFirstEntry + "\n"});
  EXPECT_EQ(system.errors, "2026/01/02 03:04:05 Salt: entropy exhausted\n");
  EXPECT_EQ(system.randomCalls, 2);
}

// Position 1 is the second write, which is refused and so not recorded. The salt for the second
// password was drawn before its entry could be written, hence two draws.
TEST(Driver, AFailingWriteEndsTheRunAndEarlierEntriesStay) {
  FakeSystem system;
  system.writeFailsAt = 1;
  EXPECT_EQ(runWith(system, {"pw", "pw", "pw"}), 1);
  EXPECT_EQ(system.writes, std::vector<std::string>{kFirstEntry + "\n"});
  EXPECT_EQ(system.errors, "2026/01/02 03:04:05 Encode: write /dev/stdout: No space left on device\n");
  EXPECT_EQ(system.randomCalls, 2) << "the third password is never handled";
}

// A bcrypt entry as the fake source makes it: the driver's salt buffer takes
// the first bytes, bcrypt's own salt the next sixteen.
std::string bcryptEntry(const std::string& cost, const std::string& saltPart) {
  // Gives only the start of the line, up to the end of the salt, because the digest after it is
  // not spelled out in these tests. The cost must be passed with its two digits, as "04", and the
  // salt as 22 radix-64 characters.
  return std::string(R"({"type":"bcrypt","key":"$2a$)") + cost + "$" + saltPart;
}

TEST(Driver, BcryptEntriesWhateverTheCaseOfTheName) {
  for (const char* name : {"bcrypt", "BCRYPT", "bCrypt"}) {
    FakeSystem system;
    EXPECT_EQ(runWith(system, {"-hash", name, "-cost", "4", "pw"}), 0);
    ASSERT_EQ(system.writes.size(), 1u);
    const std::string& line = system.writes[0];
    // Bytes 8 to 23 in radix-64.
    EXPECT_EQ(line.substr(0, 53), bcryptEntry("04", "A.iIAuuLBe6OCPGRD/SUDu")) << line;
    // The text before the hash takes 24 characters, the bcrypt hash 60, and the closing quote,
    // brace and line feed 3, which makes 87. The 53 compared above are the same 24, then 7 for
    // "$2a$04$" and 22 for the salt.
    EXPECT_EQ(line.size(), 87u) << line;
    EXPECT_EQ(line.substr(84), "\"}\n");
  }
}

TEST(Driver, Pbkdf2OptionsChangeNothingInBcryptEntries) {
  FakeSystem plain;
  EXPECT_EQ(runWith(plain, {"-hash", "bcrypt", "-cost", "4", "-user", "u", "pw"}), 0);
  // With PBKDF2 a key length of -1 or 5 ends the run. With bcrypt neither value is looked at, nor
  // is the negative iteration count, so the output must match the plain run byte for byte.
  for (const char* key : {"-1", "5"}) {
    FakeSystem other;
    EXPECT_EQ(runWith(other, {"-hash", "bcrypt", "-cost", "4", "-user", "u", "-iterations", "-5", "-key", key, "pw"}),
              0);
    EXPECT_EQ(other.writes, plain.writes) << key;
  }
  EXPECT_EQ(plain.output().substr(0, 43), R"({"username":"u","password":{"type":"bcrypt")");

  // The salt buffer is still drawn, so the bcrypt salt starts after it.
  FakeSystem noSalt;
  // With -salt 0 the buffer takes nothing, so bcrypt's own salt is made of bytes 0 to 15 instead
  // of 8 to 23, and the expected radix-64 text changes accordingly.
  EXPECT_EQ(runWith(noSalt, {"-hash", "bcrypt", "-cost", "4", "-salt", "0", "pw"}), 0);
  EXPECT_EQ(noSalt.output().substr(0, 53), bcryptEntry("04", "..CA.uOD/eaGAOmJB.yMBu"));
}

// A password of 73 bytes is one over bcrypt's limit and must be refused, not cut to 72. The
// refusal comes before bcrypt draws its own salt, so the second password accounts for one draw and
// not two.
TEST(Driver, ABcryptErrorEndsTheRunAndEarlierEntriesStay) {
  FakeSystem system;
  EXPECT_EQ(runWith(system, {"-hash", "bcrypt", "-cost", "4", "short", std::string(73, 'x'), "never"}), 1);
  ASSERT_EQ(system.writes.size(), 1u);
  EXPECT_EQ(system.writes[0].substr(0, 31), R"({"type":"bcrypt","key":"$2a$04$)");
  EXPECT_EQ(system.errors, "2026/01/02 03:04:05 Couldn't hash password: bcrypt: password length exceeds 72 bytes\n");
  EXPECT_EQ(system.randomCalls, 3) << "salt buffer and bcrypt salt for the first, salt buffer for the second";
}

TEST(Driver, BcryptFailuresAreReportedThroughTheDriver) {
  FakeSystem cost;
  EXPECT_EQ(runWith(cost, {"-hash", "bcrypt", "-cost", "32", "pw"}), 1);
  EXPECT_EQ(cost.errors,
            "2026/01/02 03:04:05 Couldn't hash password: crypto/bcrypt: cost 32 is outside allowed range (4,31)\n");
  // The single draw is the driver's salt buffer; the cost is refused before bcrypt draws its own
  // salt. Through -stdin the cost is checked earlier still, before a password is read.
  EXPECT_EQ(cost.randomCalls, 1);

  // With no salt buffer to fill, a failing source shows up in bcrypt's own draw.
  FakeSystem random;
  random.randomFailsAt = 0;
  EXPECT_EQ(runWith(random, {"-hash", "bcrypt", "-salt", "0", "pw"}), 1);
  EXPECT_EQ(random.errors, "2026/01/02 03:04:05 Couldn't hash password: entropy exhausted\n");
  EXPECT_TRUE(random.writes.empty());

  // With the default salt length the driver's own draw fails first, so the message starts with
  // "Salt:". The prefix thus tells which of the two draws went wrong.
  FakeSystem salt;
  salt.randomFailsAt = 0;
  EXPECT_EQ(runWith(salt, {"-hash", "bcrypt", "pw"}), 1);
  EXPECT_EQ(salt.errors, "2026/01/02 03:04:05 Salt: entropy exhausted\n");
}

TEST(DriverStdin, EachLineIsAPasswordWithItsOwnSalt) {
  FakeSystem system;
  test::FakePasswordSource input;
  input.lines = {"pw", "pw"};
  EXPECT_EQ(runWith(system, {"-stdin"}, input), 0) << system.errors;
  EXPECT_EQ(system.writes, (std::vector<std::string>{kFirstEntry + "\n", kSecondEntry + "\n"}));
  EXPECT_EQ(system.errors, "");
  // Two lines and the read that finds the end of input.
  EXPECT_EQ(input.linesRead, 3u);
  EXPECT_TRUE(input.prompts.empty());

  // Every option applies to each line as to each argument.
  FakeSystem user;
  test::FakePasswordSource lines;
  lines.lines = {"pw", "pw"};
  EXPECT_EQ(runWith(user, {"-user", "alice", "--stdin=true"}, lines), 0) << user.errors;
  EXPECT_EQ(user.output(), R"({"username":"alice","password":)" + kFirstEntry + "}\n" +
                               R"({"username":"alice","password":)" + kSecondEntry + "}\n");
}

TEST(DriverStdin, AtATerminalOnePasswordTypedTwice) {
  FakeSystem system;
  test::FakePasswordSource input;
  // At a terminal the passwords come from the answers to prompts, not from lines, and the two
  // answers make one password: one entry is written although "pw" is given twice.
  input.terminal = true;
  input.answers = {"pw", "pw"};
  EXPECT_EQ(runWith(system, {"-stdin"}, input), 0) << system.errors;
  EXPECT_EQ(system.writes, std::vector<std::string>{kFirstEntry + "\n"});
  EXPECT_EQ(input.prompts, (std::vector<std::string>{"Password: ", "Retype password: "}));
  EXPECT_EQ(input.sessions, 1u) << "both prompts in one session at the terminal";
  EXPECT_EQ(input.linesRead, 0u);
}

// A salt of length 0 with PBKDF2 draws nothing, so the source is not needed and the run succeeds.
// The table below has the opposite cases: the default salt, and bcrypt, which draws a salt of its
// own even with -salt 0.
TEST(DriverStdin, ARandomSourceThatCannotBeHadMattersOnlyWhenDrawnFrom) {
  FakeSystem system;
  system.randomMissing = true;
  test::FakePasswordSource input;
  input.lines = {"pw"};
  EXPECT_EQ(runWith(system, {"-stdin", "-salt", "0"}, input), 0) << system.errors;
  EXPECT_EQ(system.output(), R"({"type":"pbkdf2","hash":"sha-256","key":")" + std::string(kKeyEmptySalt) +
                                 R"(","iterations":4096})"
                                 "\n");
}

// An empty argument and one that follows "--" count as passwords too, so all three lists clash
// with -stdin. The status is 2 with the usage text, as for other mistakes on the command line, and
// the waiting line is left unread.
TEST(DriverStdin, PasswordsOnTheCommandLineTooAreRefusedBeforeAnythingIsRead) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-stdin", "pw"}, {"-stdin", "--", "-x", "y"}, {"-stdin", ""}}) {
    FakeSystem system;
    test::FakePasswordSource input;
    input.lines = {"line"};
    EXPECT_EQ(runWith(system, arguments, input), 2);
    EXPECT_EQ(system.errors,
              "Passwords come from standard input with -stdin: give none on the command line\n" + usageText("qpg"));
    EXPECT_TRUE(system.writes.empty());
    EXPECT_EQ(input.linesRead, 0u);
    EXPECT_EQ(system.randomCalls, 0);
    // Given by mistake, they are passwords all the same.
    EXPECT_EQ(system.scrubbedFrom, 1u);
    EXPECT_FALSE(system.wroteBeforeScrub);
  }
  // -stdin=false: the arguments again, whatever file standard input is.
  FakeSystem off;
  // Standard input and output being one file is fatal with -stdin. With -stdin=0 nothing is read
  // from there, so it must not matter.
  off.sameFile = true;
  EXPECT_EQ(runWith(off, {"-stdin=0", "pw"}), 0) << off.errors;
  EXPECT_EQ(off.output(), kFirstEntry + "\n");
}

// The fatal diagnostics of -stdin: earlier entries stay, nothing later is read.
struct StdinFailure {
  std::string name;
  std::vector<std::string> arguments;
  // Decides how the given texts are used: as answers to prompts when true, as lines of input when
  // false.
  bool terminal;
  std::vector<std::string> given;  // the answers or the lines
  // Position of the read that fails, counted from 0, so 2 lets two lines through and fails on the
  // third. Without a value no read is made to fail.
  std::optional<std::size_t> failsAt;
  // Replaces the fake's own failure text. Left empty, that text stays, which is "read /dev/stdin:
  // Input/output error".
  std::string failure;
  std::string message;
  // Entries written before the failure. They are not taken back.
  std::size_t entries;
  // Includes the read that failed or found the end, so an input without lines still counts 1. It
  // is 0 at a terminal and wherever the run ends before reading.
  std::size_t linesRead;
  std::size_t prompts = 0;     // asked at the terminal
  bool randomMissing = false;  // the random source cannot be had
  bool sameFile = false;       // standard input is standard output's file
};

void PrintTo(const StdinFailure& c, std::ostream* os) { *os << c.name; }

class DriverStdinFailures : public testing::TestWithParam<StdinFailure> {};

TEST_P(DriverStdinFailures, EndTheRunWithADatedLine) {
  const StdinFailure& c = GetParam();
  FakeSystem system;
  test::FakePasswordSource input;
  // The conditional on the next line yields a reference to the chosen member, so the texts land
  // either in the answers or in the lines and the other list stays empty.
  input.terminal = c.terminal;
  (c.terminal ? input.answers : input.lines) = c.given;
  input.lineFailsAt = c.failsAt;
  if (!c.failure.empty()) input.lineFailure = c.failure;
  system.randomMissing = c.randomMissing;
  system.sameFile = c.sameFile;
  EXPECT_EQ(runWith(system, c.arguments, input), 1);
  EXPECT_EQ(system.errors, "2026/01/02 03:04:05 " + c.message + "\n");
  EXPECT_EQ(system.writes.size(), c.entries);
  EXPECT_EQ(input.linesRead, c.linesRead);
  EXPECT_EQ(input.prompts.size(), c.prompts);
}

// Unlike a run on arguments, -stdin checks the algorithm, the bcrypt cost and the random source
// before it prompts or reads, so those cases expect no line and no prompt. The typed passwords are
// compared exactly: "pW" and "pw " both differ from "pw". An empty first answer ends the run at
// once, hence one prompt although two answers are given. For the long line the fake supplies the
// text, so that case checks that the driver passes it on and numbers nothing itself.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverStdinFailures,
    testing::Values(
        StdinFailure{"empty", {"-stdin"}, false, {}, {}, "", "Couldn't read password: standard input is empty", 0, 1},
        StdinFailure{"empty line",
                     {"-stdin"},
                     false,
                     {"pw", "", "never"},
                     {},
                     "",
                     "Couldn't read password: line 2 is empty",
                     1,
                     2},
        StdinFailure{
            "first line empty", {"-stdin"}, false, {""}, {}, "", "Couldn't read password: line 1 is empty", 0, 1},
        StdinFailure{"read error",
                     {"-stdin"},
                     false,
                     {"pw", "pw", "never"},
                     2,
                     "",
                     "Couldn't read password: read /dev/stdin: Input/output error",
                     2,
                     3},
        StdinFailure{"long line",
                     {"-stdin"},
                     false,
                     {"pw"},
                     1,
                     "line 2 is longer than 65536 bytes",
                     "Couldn't read password: line 2 is longer than 65536 bytes",
                     1,
                     2},
        StdinFailure{"bcrypt refuses a line",
                     {"-stdin", "-hash", "bcrypt", "-cost", "4"},
                     false,
                     {"short", std::string(73, 'x'), "never"},
                     {},
                     "",
                     "Couldn't hash password: bcrypt: password length exceeds 72 bytes",
                     1,
                     2},
        // What needs no password is refused before anything is asked or read.
        StdinFailure{"unknown hash", {"-stdin", "-hash", "md5"}, false, {"pw"}, {}, "", "Unknown hash type md5", 0, 0},
        StdinFailure{"unknown hash typed",
                     {"-stdin", "-hash", "md5"},
                     true,
                     {"pw", "pw"},
                     {},
                     "",
                     "Unknown hash type md5",
                     0,
                     0},
        StdinFailure{"bcrypt cost",
                     {"-stdin", "-hash", "bcrypt", "-cost", "32"},
                     false,
                     {"pw"},
                     {},
                     "",
                     "Couldn't hash password: crypto/bcrypt: cost 32 is outside allowed range (4,31)",
                     0,
                     0},
        StdinFailure{"bcrypt cost typed",
                     {"-stdin", "-hash", "BCRYPT", "-cost", "0x7fffffffffffffff"},
                     true,
                     {"pw", "pw"},
                     {},
                     "",
                     "Couldn't hash password: crypto/bcrypt: cost 9223372036854775807 is outside allowed range (4,31)",
                     0,
                     0},
        StdinFailure{
            "no random source", {"-stdin"}, true, {"pw", "pw"}, {}, "", "Salt: entropy exhausted", 0, 0, 0, true},
        StdinFailure{"no random source for bcrypt",
                     {"-stdin", "-hash", "bcrypt", "-cost", "4", "-salt", "0"},
                     false,
                     {"pw"},
                     {},
                     "",
                     "Couldn't hash password: entropy exhausted",
                     0,
                     0,
                     0,
                     true},
        StdinFailure{"standard input is standard output",
                     {"-stdin"},
                     false,
                     {"pw"},
                     {},
                     "",
                     "Standard input and standard output are the same file",
                     0,
                     0,
                     0,
                     false,
                     true},
        StdinFailure{"typed differently",
                     {"-stdin"},
                     true,
                     {"pw", "pW"},
                     {},
                     "",
                     "Couldn't read password: the two passwords differ",
                     0,
                     0,
                     2},
        StdinFailure{"typed longer",
                     {"-stdin"},
                     true,
                     {"pw", "pw "},
                     {},
                     "",
                     "Couldn't read password: the two passwords differ",
                     0,
                     0,
                     2},
        StdinFailure{"typed empty",
                     {"-stdin"},
                     true,
                     {"", ""},
                     {},
                     "",
                     "Couldn't read password: the password is empty",
                     0,
                     0,
                     1},
        StdinFailure{
            "no answer", {"-stdin"}, true, {}, {}, "", "Couldn't read password: end of input at the terminal", 0, 0, 1},
        StdinFailure{"no second answer",
                     {"-stdin"},
                     true,
                     {"pw"},
                     {},
                     "",
                     "Couldn't read password: end of input at the terminal",
                     0,
                     0,
                     2}));

// The fields are year, month, day, hour, minute and second. The year is padded to at least four
// digits, so 987 becomes 0987, and a longer one such as 12026 is not cut. A message that already
// ends in a line feed gets no second one, and an empty message still leaves the date, a space and
// the line feed.
TEST(FatalLine, PadsNumbersAndEndsWithOneLineFeed) {
  EXPECT_EQ(cli::fatalLine({987, 1, 2, 3, 4, 5}, "boom"), "0987/01/02 03:04:05 boom\n");
  EXPECT_EQ(cli::fatalLine({2026, 12, 31, 23, 59, 58}, "twice\n"), "2026/12/31 23:59:58 twice\n");
  EXPECT_EQ(cli::fatalLine({12026, 10, 10, 0, 0, 0}, ""), "12026/10/10 00:00:00 \n");
  // The line for running out of memory, in a buffer of the caller's: cut to
  // fit, and always ending in a line feed.
  char line[24];
  // Date and time take 19 characters, the space 1, "Out" 3 and the line feed 1, which fills the 24
  // exactly and leaves no room for a terminating NUL. The longer message on the next line is cut
  // after "Out" so that the line feed still fits.
  EXPECT_EQ(cli::fatalLineInto(line, {2026, 1, 2, 3, 4, 5}, "Out"), "2026/01/02 03:04:05 Out\n");
  EXPECT_EQ(cli::fatalLineInto(line, {2026, 1, 2, 3, 4, 5}, "Out of memory"), "2026/01/02 03:04:05 Out\n");
}

}  // namespace
}  // namespace qpg
