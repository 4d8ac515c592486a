// Passwords from standard input end to end: the generator's -stdin over a
// pipe, a file and endless input, and the verifier, which takes only its
// line, so that two of them answer two lines of one input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/entries.h"
#include "testing/program_runner.h"
#include "testing/texts.h"

namespace e2e {
namespace {

using test::ProcessResult;

const std::string kGenerator = "quorvel-password-generator";
const std::string kVerifier = "quorvel-password-verifier";

// RFC 7914, section 11: P "passwd", S "salt", c 1, dkLen 64.
const std::string kPbkdf2Entry =
    R"({"type":"pbkdf2","hash":"sha-256","key":"55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc)"
    R"(49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783","salt":"73616c74","iterations":1})";

// The entries a run wrote, each checked against its password with nettle's
// PBKDF2, which shares no code with the program's.
void expectEntriesFor(const std::string& out, const std::vector<std::string>& passwords) {
  test::checkPbkdf2ClientEntries(out, "u", passwords, 1000, 20, 12);
}

const std::vector<std::string> kOptions = {"qpg",  "-user", "u",     "-iterations", "1000",
                                           "-key", "20",    "-salt", "12",          "-stdin"};

TEST(StdinEndToEnd, EachLineOfAPipeIsAPassword) {
  const ProcessResult r =
      test::run({.program = kGenerator, .arguments = kOptions, .input = "one\r\ntwo\n \xc3\xa4\r\x01 \t\nlast"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expectEntriesFor(r.out, {"one", "two", " \xc3\xa4\r\x01 \t", "last"});
}

TEST(StdinEndToEnd, FailuresEndTheRunAtTheirLine) {
  struct Case {
    std::string input;
    std::vector<std::string> before;  // the passwords whose entries came first
    std::string message;
  };
  const Case cases[] = {
      {"", {}, "Couldn't read password: standard input is empty"},
      {"\n", {}, "Couldn't read password: line 1 is empty"},
      {"a\nb\n\r\nc\n", {"a", "b"}, "Couldn't read password: line 3 is empty"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = test::run({.program = kGenerator, .arguments = kOptions, .input = c.input});
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.input);
    test::expectFatalLine(r.err, c.message);
    expectEntriesFor(r.out, c.before);
  }
}

// A file as standard input whose offset the test shares with the program.
class SharedFile {
 public:
  explicit SharedFile(const std::string& bytes) {
    char name[] = "/tmp/qpg-stdin-XXXXXX";
    fd_ = mkstemp(name);
    if (fd_ < 0) std::abort();
    unlink(name);
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    lseek(fd_, 0, SEEK_SET);
  }
  ~SharedFile() { close(fd_); }

  ProcessResult run(const std::string& program, const std::vector<std::string>& arguments) const {
    const int fd = fd_;
    return test::run({.program = program, .arguments = arguments, .childSetup = [fd] { dup2(fd, STDIN_FILENO); }});
  }
  off_t offset() const { return lseek(fd_, 0, SEEK_CUR); }

 private:
  int fd_ = -1;
};

TEST(StdinEndToEnd, ALongLineIsRefusedWithoutReadingPastWhatDecides) {
  const SharedFile file("a\n" + std::string(200000, 'x') + "\nb\n");
  const ProcessResult r = file.run(kGenerator, kOptions);
  EXPECT_EQ(r.status, 1);
  test::expectFatalLine(r.err, "Couldn't read password: line 2 is longer than 65536 bytes");
  expectEntriesFor(r.out, {"a"});
  EXPECT_LE(file.offset(), 2 + 65538);

  // Endless input: refused all the same, after as little.
  const ProcessResult endless = test::run({.program = kGenerator, .arguments = kOptions, .childSetup = [] {
                                             dup2(open("/dev/zero", O_RDONLY), STDIN_FILENO);
                                           }});
  EXPECT_EQ(endless.status, 1);
  test::expectFatalLine(endless.err, "Couldn't read password: line 1 is longer than 65536 bytes");
  EXPECT_EQ(endless.out, "");

  // The verifier likewise, with its status.
  const ProcessResult verifier = test::run({.program = kVerifier, .arguments = {"qpv", kPbkdf2Entry}, .childSetup = [] {
                                              dup2(open("/dev/zero", O_RDONLY), STDIN_FILENO);
                                            }});
  EXPECT_EQ(verifier.status, 2);
  EXPECT_EQ(verifier.err, "Couldn't read password: line 1 is longer than 65536 bytes\n");
}

TEST(StdinEndToEnd, AFileThatIsNotUtf8IsRefusedFromAFileOrAPipe) {
  for (const test::MisencodedInput& c : test::misencodedInputs()) {
    const ProcessResult piped = test::run({.program = kGenerator, .arguments = kOptions, .input = c.input});
    const ProcessResult filed = SharedFile(c.input).run(kGenerator, kOptions);
    for (const ProcessResult* r : {&piped, &filed}) {
      EXPECT_EQ(r->status, 1) << testing::PrintToString(c.input);
      test::expectFatalLine(r->err, c.message);
      expectEntriesFor(r->out, c.before);
    }
    if (!c.before.empty()) continue;
    // The verifier's password is the first line.
    const ProcessResult verifier =
        test::run({.program = kVerifier, .arguments = {"qpv", kPbkdf2Entry}, .input = c.input});
    EXPECT_EQ(verifier.status, 2) << testing::PrintToString(c.input);
    EXPECT_EQ(verifier.err, c.message + "\n");
  }
}

TEST(StdinEndToEnd, AReadErrorAndPasswordsOnTheCommandLine) {
  const ProcessResult directory = test::run({.program = kGenerator, .arguments = kOptions, .childSetup = [] {
                                               dup2(open("/", O_RDONLY | O_DIRECTORY), STDIN_FILENO);
                                             }});
  EXPECT_EQ(directory.status, 1);
  test::expectFatalLine(directory.err, "Couldn't read password: read /dev/stdin: Is a directory");

  const ProcessResult both =
      test::run({.program = kGenerator, .arguments = {"qpg", "-stdin", "pw"}, .input = "line\n"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err,
            "Passwords come from standard input with -stdin: give none on the command line\n"
            "Usage: qpg [option...] password...\n" +
                std::string(test::kOptionList));
  EXPECT_EQ(both.out, "");
}

TEST(StdinEndToEnd, TwoVerifiersAnswerTwoLinesOfOneInput) {
  // A file, and a pipe, each holding the password of the first entry and
  // then that of the second, a bare entry that is its password.
  const std::string input = "passwd\r\nsecond\nthird\n";
  const SharedFile file(input);
  EXPECT_EQ(file.run(kVerifier, {"qpv", kPbkdf2Entry}).err, "Password matches\n");
  EXPECT_EQ(file.offset(), 8);
  EXPECT_EQ(file.run(kVerifier, {"qpv", R"("second")"}).err, "Password matches\n");
  EXPECT_EQ(file.offset(), 15);

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(pipeEnds[1]);
  const int in = pipeEnds[0];
  for (const std::string& entry : {kPbkdf2Entry, std::string(R"("second")")}) {
    const ProcessResult r =
        test::run({.program = kVerifier, .arguments = {"qpv", entry}, .childSetup = [in] { dup2(in, STDIN_FILENO); }});
    EXPECT_EQ(r.status, 0) << entry;
    EXPECT_EQ(r.err, "Password matches\n") << entry;
  }
  char rest[16] = {};
  EXPECT_EQ(read(in, rest, sizeof rest), 6);
  EXPECT_EQ(std::string(rest), "third\n");
  close(in);
}

TEST(StdinEndToEnd, WithStandardInputClosedDevNullIsAnEmptyFileOfEntries) {
  // `<&-`: the descriptor that holds its place is no standard input.
  const ProcessResult r =
      test::run({.program = kVerifier, .arguments = {"qpv", "-user", "alice", "-file", "/dev/null"}, .childSetup = [] {
                   close(STDIN_FILENO);
                 }});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No client entry for \"alice\" in /dev/null\n");
}

}  // namespace
}  // namespace e2e
