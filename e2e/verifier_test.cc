// The verifier end to end, with the password from a pipe: exit statuses,
// the one line on standard error, nothing on standard output. Entries made
// by the generator are checked too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/build_facts.h"
#include "testing/program_runner.h"
#include "testing/texts.h"

namespace e2e {
namespace {

using test::ProcessResult;

// The program name goes to the runner as `.program`. The runs of the generator below leave that
// field out and so get the runner's default.
const std::string kVerifier = "quorvel-password-verifier";

// RFC 7914, section 11: P "passwd", S "salt", c 1, dkLen 64.
const std::string kPbkdf2Entry =
    R"({"type":"pbkdf2","hash":"sha-256","key":"55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc)"
    R"(49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783","salt":"73616c74","iterations":1})";

// Runs the verifier once, with `input` as the whole of its standard input. Callers give only the
// real arguments, since "qpv" is put in front as `argv[0]`; the usage text is expected to carry
// that name, while the `--version` line carries the full program name.
ProcessResult verify(const std::vector<std::string>& arguments, const std::string& input) {
  std::vector<std::string> argv{"qpv"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return test::run({.program = kVerifier, .arguments = argv, .input = input});
}

TEST(VerifierEndToEnd, StatusAndLineForEachAnswer) {
  // One run and its expected answer. `arguments` must not be empty, because the failure messages
  // below call `back()` on it.
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string err;
  };
  // Status 0 is a match, 1 is a definite no (wrong password or another user's entry), and 2 means
  // that no answer could be reached. The first rows fix how the password is read: it ends at the
  // first line break, a `\r` before that is dropped, and the line break may be absent. A trailing
  // space belongs to the password, so "passwd " fails. A bare line break is an empty password and
  // gets an answer, whereas input with no bytes at all is an error.
  const Case cases[] = {
      {{kPbkdf2Entry}, "passwd\n", 0, "Password matches\n"},
      {{kPbkdf2Entry}, "passwd\r\nmore lines\n", 0, "Password matches\n"},
      {{kPbkdf2Entry}, "passwd", 0, "Password matches\n"},
      {{kPbkdf2Entry}, "passwd \n", 1, "Password does not match\n"},
      {{kPbkdf2Entry}, "\n", 1, "Password does not match\n"},
      {{R"("")"}, "\n", 0, "Password matches\n"},
      {{kPbkdf2Entry}, "", 2, "Couldn't read password: standard input is empty\n"},
      {{"-user", "bob", R"({"username":"bob","password":)" + kPbkdf2Entry + "}"}, "passwd\n", 0, "Password matches\n"},
      {{"-user", "bob", R"({"username":"eve","password":)" + kPbkdf2Entry + "}"},
       "passwd\n",
       1,
       "Entry is for user \"eve\", not \"bob\"\n"},
      {{"hunter2"},
       "hunter2\n",
       2,
       "Entry: json: parse error at line 1, column 1: invalid character looking for beginning of value\n"
       "The argument is the entry's JSON text, quoted for the shell; the password is not an argument: it is asked for "
       "at the terminal, or read from standard input\n"},
      {{"{"}, "passwd\n", 2, "Entry: json: parse error at line 1, column 2: unexpected end of JSON input\n"},
      // What the shell passes of "{"username":"bob","password":"pw"}".
      {{"{username:bob,password:pw}"},
       "pw\n",
       2,
       "Entry: json: parse error at line 1, column 2: invalid character looking for beginning of object key string\n"
       "A member name is a JSON string in double quotes: in double quotes the shell takes away each \" inside, so give "
       "the entry in single quotes\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = verify(c.arguments, c.input);
    EXPECT_EQ(r.status, c.status) << c.arguments.back() << " " << c.input;
    EXPECT_EQ(r.err, c.err) << c.arguments.back() << " " << c.input;
    EXPECT_EQ(r.out, "");
  }
}

TEST(VerifierEndToEnd, UsageWithoutOneEntry) {
  // Both too few and too many arguments end in status 2, but only the run with two is expected to
  // add the hint that the entry is one argument.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{}, {"a", "b"}}) {
    const ProcessResult r = verify(arguments, "passwd\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, test::verifierUsage("qpv") + std::string(arguments.empty() ? "" : test::kEntryIsOneArgument));
    EXPECT_EQ(r.out, "");
  }
}

TEST(VerifierEndToEnd, VersionNeedsNoEntry) {
  // Standard input is empty here, which is an error when a password is wanted, so this also shows
  // that the version is answered without reading one.
  const ProcessResult r = verify({"--version"}, "");
  EXPECT_EQ(r.status, 0);
  // `QPG_VERSION` has to be a string literal, as it is joined to its neighbours at compile time.
  // This is the one run of the verifier whose text is expected on standard output.
  EXPECT_EQ(r.out, "quorvel-password-verifier " QPG_VERSION "\n");
  EXPECT_EQ(r.err, "");
}

TEST(VerifierEndToEnd, ChecksTheGeneratorsEntries) {
  // The password holds a space and a two-byte UTF-8 letter. The wrong password used below differs
  // from it in the last byte alone, a8 for a9, so a check that dropped or cut non-ASCII bytes
  // would be caught.
  const std::string password = "pa ss\xc3\xa9";
  // Three ways to make an entry: the generator's defaults, bcrypt, and an iteration count and key
  // length given by hand. The low cost and count keep the runs quick.
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {}, {"-hash", "bcrypt", "-cost", "4"}, {"-iterations", "7", "-key", "40"}}) {
    std::vector<std::string> arguments{"qpg", "-user", "dana"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(password);
    const ProcessResult made = test::run({.arguments = arguments});
    ASSERT_EQ(made.status, 0) << made.err;
    // With empty output, `size() - 1` below would wrap around and an empty entry would go on to
    // the verifier, so the test stops here.
    ASSERT_FALSE(made.out.empty());
    // Drops the last character, the line break that ends the generator's output.
    const std::string entry = made.out.substr(0, made.out.size() - 1);

    const ProcessResult right = verify({"-user", "dana", entry}, password + "\n");
    EXPECT_EQ(right.status, 0) << entry;
    EXPECT_EQ(right.err, "Password matches\n");
    // No `-user` this time: an entry that names a user is still checked when no name is asked for.
    const ProcessResult wrong = verify({entry}, "pa ss\xc3\xa8\n");
    EXPECT_EQ(wrong.status, 1) << entry;
    EXPECT_EQ(wrong.err, "Password does not match\n");
  }
}

// -file: the generator's own lines appended to a file that holds a group
// configuration's document, each user's entry found there.
TEST(VerifierEndToEnd, FindsTheUsersEntryInAFile) {
  // The folder's path is expected to end in a separator, since file names are appended to it
  // directly.
  const std::string folder = test::makeTempFolder("qpv-entries");
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "entries.json";
  {
    std::ofstream file(path, std::ios::binary);
    file << R"({"name":"room","op":[{"username":"ops","password":)" << kPbkdf2Entry << "}],\n"
         << R"( "presenter":[{"username":"other","password":"other's password"}]})"
         << "\n";
  }
  const std::string password = "pa ss\xc3\xa9";
  // In each row the first string is the user name and the rest are generator options. The row is
  // inserted straight after "-user", so the name becomes that option's value.
  const std::vector<std::vector<std::string>> users = {
      {"dana"}, {"erin", "-hash", "bcrypt", "-cost", "4"}, {"fay", "-iterations", "7", "-key", "40"}};
  for (const std::vector<std::string>& user : users) {
    std::vector<std::string> arguments{"qpg", "-user"};
    arguments.insert(arguments.end(), user.begin(), user.end());
    arguments.push_back(password);
    const ProcessResult made = test::run({.arguments = arguments});
    ASSERT_EQ(made.status, 0) << made.err;
    // The temporary stream closes at the end of the statement, so the line is in the file before
    // the next program runs. The file becomes a series of JSON values, one after another, not a
    // single document.
    std::ofstream(path, std::ios::binary | std::ios::app) << made.out;
  }
  // A second loop, so that each lookup runs against the file with all the entries in it.
  for (const std::vector<std::string>& user : users) {
    const ProcessResult right = verify({"-user", user[0], "-file", path}, password + "\n");
    EXPECT_EQ(right.status, 0) << user[0] << ": " << right.err;
    EXPECT_EQ(right.err, "Password matches\n");
    // The options come in the other order here, and `-file` before `-user` has to work as well.
    const ProcessResult wrong = verify({"-file", path, "-user", user[0]}, "pa ss\xc3\xa8\n");
    EXPECT_EQ(wrong.status, 1) << user[0];
    EXPECT_EQ(wrong.err, "Password does not match\n");
  }
  EXPECT_EQ(verify({"-user", "ops", "-file", path}, "passwd\n").err, "Password matches\n");
  // Two entries for one user that differ in the salt alone are no match
  // of either. (Only the word: the text around it may change.)
  {
    std::string otherSalt = kPbkdf2Entry;
    // Changes the last hex digit of the salt and keeps its length. The key stays the same, so
    // "passwd" fits the first of the two entries, yet the expected status is 2 and not 0.
    otherSalt.replace(otherSalt.find("73616c74"), 8, "73616c75");
    std::ofstream(path, std::ios::binary | std::ios::app) << R"({"username":"hal","password":)" << kPbkdf2Entry << "}\n"
                                                          << R"({"username":"hal","password":)" << otherSalt << "}\n";
  }
  const ProcessResult differ = verify({"-user", "hal", "-file", path}, "passwd\n");
  EXPECT_EQ(differ.status, 2);
  EXPECT_NE(differ.err.find("differ"), std::string::npos) << differ.err;
  const ProcessResult none = verify({"-user", "gus", "-file", path}, "x\n");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "No client entry for \"gus\" in " + path + "\n");
  // alice's entry in another letter case is alice's too, and an error;
  // carol's inside bob's password is none.
  const std::string near = folder + "near.json";
  const std::string alice = R"({"username":"alice","password":)" + kPbkdf2Entry + "}";
  std::ofstream(near, std::ios::binary)
      << "[" << alice << R"(,{"USERNAME":"alice","password":"other"}])"
      << "\n"
      << R"({"username":"bob","password":{"key":"k","x":{"username":"carol","password":"c"}}})"
      << "\n";
  // The password fits alice's first entry, but the near-duplicate must still turn the answer into
  // an error. The expected column counts from 1: `[` is column 1, the first entry fills columns 2
  // to `size() + 1`, the comma is at `size() + 2`, and the second entry opens at `size() + 3`.
  const ProcessResult nearName = verify({"-user", "alice", "-file", near}, "passwd\n");
  EXPECT_EQ(nearName.status, 2);
  EXPECT_EQ(nearName.err, "Entries in " + near + ": json: the entry at line 1, column " +
                              std::to_string(alice.size() + 3) +
                              ": a member's name differs from \"username\" in letter case alone\n");
  // "c" is the password in the nested object, so a search that went down into bob's password would
  // report a match.
  const ProcessResult inside = verify({"-user", "carol", "-file", near}, "c\n");
  EXPECT_EQ(inside.status, 1);
  EXPECT_EQ(inside.err, "No client entry for \"carol\" in " + near + "\n");
  std::remove(near.c_str());
  // A folder opens but cannot be read as a file.
  const ProcessResult notAFile = verify({"-user", "gus", "-file", folder}, "x\n");
  EXPECT_EQ(notAFile.status, 2);
  // `rfind` with position 0 can only match at the start, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(notAFile.err.rfind("Couldn't read entries: ", 0), 0u) << notAFile.err;
  std::remove(path.c_str());
  // `remove` deletes a folder only when it is empty, so both files have to be gone by now.
  std::filesystem::remove(folder);
}

// -file reads a file of 16 MiB, the bound, whole, and refuses one byte more.
TEST(VerifierEndToEnd, ReadsAFileOfEntriesUpToItsBound) {
  // 16 << 20 is 16777216, the number written out in the refusal expected below; the two must
  // change together.
  constexpr std::size_t kBound = std::size_t{16} << 20;
  const std::string folder = test::makeTempFolder("qpv-bound");
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "entries.json";
  const std::string entry = R"({"username":"bob","password":"pw"})";
  {
    std::ofstream file(path, std::ios::binary);
    // Fills the file up to the bound with spaces after the 34-byte entry. JSON allows white space
    // there, so the size is the only thing under test.
    file << entry << std::string(kBound - entry.size(), ' ');
  }
  ASSERT_EQ(std::filesystem::file_size(path), kBound);
  const ProcessResult whole = verify({"-user", "bob", "-file", path}, "pw\n");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "Password matches\n");
  // One more space leaves the JSON valid, so the refusal can come only from the length.
  std::ofstream(path, std::ios::binary | std::ios::app) << ' ';
  const ProcessResult over = verify({"-user", "bob", "-file", path}, "pw\n");
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(over.err, "Couldn't read entries: read " + path + ": the file holds more than 16777216 bytes\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace e2e
