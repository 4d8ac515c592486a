// End-to-end behaviour of the Windows program: exact UTF-16 command lines,
// standard output that is missing or failing, and the system random source.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "testing/command_line_quoting.h"
#include "testing/entries.h"
#include "testing/program_runner.h"
#include "testing/texts.h"

namespace e2e {
namespace {

using test::ProcessResult;
using test::StandardOutput;

// The system's text for an error code, as the program shows it: without
// its line break, in UTF-8.
std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text, length);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) message.pop_back();
  std::string utf8(
      WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0, nullptr, nullptr),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), utf8.data(),
                      static_cast<int>(utf8.size()), nullptr, nullptr);
  return utf8;
}

std::u16string program() { return test::quoteArgument(test::utf16FromUtf8(test::programPath())); }

// An entry with no salt, so that the user name is all that varies: its key is
// PBKDF2 of "pw" and the empty salt, 16 bytes, computed with OpenSSL.
std::string clientEntry(const std::string& usernameJson) {
  return R"({"username":")" + usernameJson +
         R"(","password":{"type":"pbkdf2","hash":"sha-256","key":"4849d146dc4625a0488ec63f91bc8850","iterations":4096}})"
         "\n";
}

struct LineCase {
  std::u16string user;  // as it stands on the command line
  std::string json;     // the user name as the entry writes it
  std::string decoded;  // and as an independent parser reads it back
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << testing::PrintToString(c.json); }

class ExactCommandLines : public testing::TestWithParam<LineCase> {};

TEST_P(ExactCommandLines, SplitAndConvertByTheRules) {
  const ProcessResult r = test::run({.commandLine = program() + u" -salt 0 -key 16 -user " + GetParam().user + u" pw"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, clientEntry(GetParam().json));
  const test::Json entry = test::parseLine(test::lines(r.out).at(0));
  EXPECT_EQ(entry["username"], GetParam().decoded);
}

const std::string kReplacement = "\xef\xbf\xbd";

INSTANTIATE_TEST_SUITE_P(
    Table, ExactCommandLines,
    testing::Values(LineCase{u"\"a b\"", "a b", "a b"}, LineCase{u"\"a\tb\"", "a\\tb", "a\tb"},
                    LineCase{u"a\\\\b", "a\\\\\\\\b", "a\\\\b"},      // backslashes not before a quote
                    LineCase{u"a\\\\\\\"b", "a\\\\\\\"b", "a\\\"b"},  // three and a quote: one and a quote
                    LineCase{u"a\\\\\"b c\"", "a\\\\b c", "a\\b c"},  // two and a quote: one, and quoting
                    LineCase{u"\"a\"\"b", "a\\\"b", "a\"b"},  // a doubled quote inside quotes gives one and ends them
                    // An unpaired surrogate: WTF-8 in the program, one U+FFFD a byte in the entry.
                    LineCase{u"\xd800", "\\ufffd\\ufffd\\ufffd", kReplacement + kReplacement + kReplacement},
                    LineCase{u"\"x\xdc00\"", "x\\ufffd\\ufffd\\ufffd",
                             "x" + kReplacement + kReplacement + kReplacement},
                    LineCase{u"\u00e9\u20ac\xd83d\xde00", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                             "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}));

TEST(EndToEndWindows, EmptyArgumentsAndTabs) {
  const ProcessResult r = test::run({.commandLine = program() + u"\t-salt\t0 -key 16  -user \"\" \"\" \"\""});
  EXPECT_EQ(r.status, 0) << r.err;
  // PBKDF2 of the empty password and the empty salt, computed with OpenSSL.
  const std::string entry =
      R"({"type":"pbkdf2","hash":"sha-256","key":"4e4b58e3faa93cc79fc84c4d0c2d8d9c","iterations":4096})"
      "\n";
  EXPECT_EQ(r.out, entry + entry) << "two empty passwords, no client entry";
}

TEST(EndToEndWindows, ProgramNameAsOnTheCommandLine) {
  const ProcessResult r = test::run({.commandLine = u"\"C:\\odd dir\\qpg.exe\""});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Usage: C:\\odd dir\\qpg.exe [option...] password...\n" + std::string(test::kOptionList));
}

TEST(EndToEndWindows, NoStandardOutputHandle) {
  const ProcessResult r = test::run({.arguments = {"qpg", "pw", "pw"}, .output = StandardOutput::kClosed});
  EXPECT_EQ(r.status, 1);
  test::expectFatalLine(r.err, "Encode: invalid argument");
}

TEST(EndToEndWindows, FailingStandardOutput) {
  const ProcessResult r = test::run({.arguments = {"qpg", "pw", "pw"}, .output = StandardOutput::kFailing});
  EXPECT_EQ(r.status, 1);
  test::expectFatalLine(r.err, "Encode: write /dev/stdout: " + systemMessage(ERROR_ACCESS_DENIED));
}

TEST(EndToEndWindows, FailingRandomSource) {
  SetEnvironmentVariableW(L"QPG_TEST_PROCESSPRNG_FAIL", L"1");
  const ProcessResult salt = test::run({.arguments = {"qpg", "pw"}});
  const ProcessResult bcrypt = test::run({.arguments = {"qpg", "-salt", "0", "-hash", "bcrypt", "pw"}});
  SetEnvironmentVariableW(L"QPG_TEST_PROCESSPRNG_FAIL", nullptr);
  EXPECT_EQ(salt.status, 1);
  EXPECT_EQ(salt.out, "");
  test::expectFatalLine(salt.err, "Salt: ProcessPrng failed");
  EXPECT_EQ(bcrypt.status, 1);
  EXPECT_EQ(bcrypt.out, "");
  test::expectFatalLine(bcrypt.err, "Couldn't hash password: ProcessPrng failed");
}

TEST(EndToEndWindows, MissingRandomSourceLibrary) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring dll = std::wstring(system, length) + L"\\bcryptprimitives.dll";
  const std::wstring aside = dll + L".aside";
  ASSERT_TRUE(MoveFileExW(dll.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING));
  const ProcessResult r = test::run({.arguments = {"qpg", "pw"}});
  // With -stdin, before anything is read: its empty input is never seen.
  const ProcessResult fromInput = test::run({.arguments = {"qpg", "-stdin"}});
  ASSERT_TRUE(MoveFileExW(aside.c_str(), dll.c_str(), MOVEFILE_REPLACE_EXISTING));
  for (const ProcessResult& run : {r, fromInput}) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    test::expectFatalLine(run.err, "Salt: LoadLibraryExW bcryptprimitives.dll: " + systemMessage(ERROR_MOD_NOT_FOUND));
  }
}

}  // namespace
}  // namespace e2e
