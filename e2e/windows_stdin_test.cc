// The Windows program's -stdin through a pipe: the lines' bytes, each
// password its own entry, and the failures at their line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/entries.h"
#include "testing/program_runner.h"
#include "testing/texts.h"

namespace e2e {
namespace {

using test::ProcessResult;

// The checks below repeat these values as "u", 1000, 20 and 12, so change them together.
const std::vector<std::string> kOptions = {"qpg",  "-user", "u",     "-iterations", "1000",
                                           "-key", "20",    "-salt", "12",          "-stdin"};

TEST(EndToEndWindowsStdin, EachLineOfAPipeIsAPassword) {
  // Four passwords from one input: CR LF and LF both end a line, a CR before any other byte stays
  // in the password, a byte that is not UTF-8 passes through unchanged, and the last line needs no
  // line break.
  const ProcessResult r = test::run({.arguments = kOptions, .input = "one\r\ntwo\n\xc3\xa4 \xff\r\x01\nlast"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  test::checkPbkdf2ClientEntries(r.out, "u", {"one", "two", "\xc3\xa4 \xff\r\x01", "last"}, 1000, 20, 12);
}

TEST(EndToEndWindowsStdin, FailuresEndTheRunAtTheirLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "Couldn't read password: standard input is empty"},
      {"a\r\n\r\nb\n", "Couldn't read password: line 2 is empty"},
  };
  for (const auto& [input, message] : cases) {
    const ProcessResult r = test::run({.arguments = kOptions, .input = input});
    EXPECT_EQ(r.status, 1) << input;
    test::expectFatalLine(r.err, message);
    // Entries written before the failure stay in the output: "a" has its entry, while "b", after
    // the empty line, gets none. Empty input leaves no entry at all.
    test::checkPbkdf2ClientEntries(
        r.out, "u", input.empty() ? std::vector<std::string>{} : std::vector<std::string>{"a"}, 1000, 20, 12);
  }
}

TEST(EndToEndWindowsStdin, AFileThatIsNotUtf8IsRefused) {
  for (const test::MisencodedInput& c : test::misencodedInputs()) {
    const ProcessResult r = test::run({.arguments = kOptions, .input = c.input});
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.input);
    test::expectFatalLine(r.err, c.message);
    test::checkPbkdf2ClientEntries(r.out, "u", c.before, 1000, 20, 12);
    // Entries before the failure mean that the first line was accepted, and the verifier case
    // needs a first line that is refused.
    if (!c.before.empty()) continue;
    // The verifier's password is the first line.
    const ProcessResult verifier =
        test::run({.program = "quorvel-password-verifier", .arguments = {"qpv", R"("one")"}, .input = c.input});
    EXPECT_EQ(verifier.status, 2) << testing::PrintToString(c.input);
    EXPECT_EQ(verifier.err, c.message + "\n");
  }
}

TEST(EndToEndWindowsStdin, StandardInputThatIsStandardOutputIsRefusedBeforeAnythingIsRead) {
  // `qpg -stdin < f >> f`: the entries would be read back as passwords,
  // without end. A copy of the file is another file.
  const std::filesystem::path folder = test::makeTempFolder("qpg-e2e-same-file");
  // With an empty folder the paths below would be relative, and the files would land in the
  // working directory.
  ASSERT_FALSE(folder.empty());
  const std::filesystem::path file = folder / "passwords", copy = folder / "passwords.copy";
  // Binary mode keeps "\n" a single byte, which the exact comparison at the end relies on. Each
  // stream is a temporary, so its file is closed before a program opens it.
  for (const std::filesystem::path& path : {file, copy}) std::ofstream(path, std::ios::binary) << "pw\n";
  const auto contents = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  // The control run: equal contents in a different file must be accepted, so the refusal below
  // can't come from comparing contents.
  const ProcessResult other = test::run(
      {.arguments = {"qpg", "-stdin"}, .timeoutSeconds = 20, .inputFile = file.string(), .outputFile = copy.string()});
  EXPECT_EQ(other.status, 0) << other.err;
  const std::vector<std::string> lines = test::lines(contents(copy));
  // Output is appended to the copy, so its first line is still the password "pw" and the second is
  // the new entry.
  ASSERT_EQ(lines.size(), 2u);
  test::checkPbkdf2Entry(test::parseLine(lines[1]), "pw");

  // The timeout bounds a run that would otherwise keep feeding on its own output.
  const ProcessResult same = test::run(
      {.arguments = {"qpg", "-stdin"}, .timeoutSeconds = 20, .inputFile = file.string(), .outputFile = file.string()});
  EXPECT_EQ(same.status, 1);
  test::expectFatalLine(same.err, "Standard input and standard output are the same file");
  // The unchanged file shows that no entry was written before the refusal.
  EXPECT_EQ(contents(file), "pw\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace e2e
