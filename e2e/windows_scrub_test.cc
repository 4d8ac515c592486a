// The Windows program's passwords after it has read them: gone from the
// command line that another process reads, and from every copy inside the
// process.
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "testing/command_line_quoting.h"
#include "testing/entries.h"
#include "testing/program_runner.h"

namespace e2e {
namespace {

using test::ProcessResult;

// The command line of another process as a process list reads it: from the
// process parameters in that process's memory, over their whole length.
std::optional<std::string> commandLineOf(HANDLE process) {
  PROCESS_BASIC_INFORMATION basic{};
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) {
    return std::nullopt;
  }
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) ||
      !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr)) {
    return std::nullopt;
  }
  std::u16string line(parameters.CommandLine.Length / sizeof(char16_t), u'\0');
  if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(), parameters.CommandLine.Length, nullptr)) {
    return std::nullopt;
  }
  return platform::wtf8FromUtf16(line);
}

TEST(ScrubbedPasswords, GoneFromTheCommandLineThatOtherProcessesRead) {
  // So many iterations that the program is still hashing while it is looked at.
  const std::u16string program = test::quoteArgument(test::utf16FromUtf8(test::programPath()));
  const std::u16string arguments = u"-iterations 2000000000 -user a-user pass-aaa \"pass bbb\"";
  std::wstring line;
  for (const char16_t unit : program + u" " + arguments) line.push_back(static_cast<wchar_t>(unit));
  const std::u16string path = test::utf16FromUtf8(test::programPath());
  const std::wstring application(path.begin(), path.end());
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &process));
  CloseHandle(nul);

  // The scrub comes first thing; wait for it.
  std::optional<std::string> seen;
  for (int tries = 0; tries < 200; ++tries) {
    seen = commandLineOf(process.hProcess);
    if (seen && seen->find("pass-aaa") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool stillRunning = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
  TerminateProcess(process.hProcess, 255);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);

  ASSERT_TRUE(stillRunning) << "the program ended before it was looked at";
  ASSERT_TRUE(seen.has_value()) << "the command line could not be read";
  // The program name stays; every argument after it turns to zeros.
  EXPECT_EQ(*seen, platform::wtf8FromUtf16(program + u" ") + std::string(arguments.size(), '\0')) << *seen;
}

// What the scrub probe shows after it has scrubbed, started with lead, its
// own path and arguments as the command line: one "<copy>: <value>" line
// each, the four copies of the whole line first. `r.out` holds it whole.
std::vector<std::string> copiesAfterScrub(std::u16string_view lead, std::u16string_view arguments, ProcessResult& r) {
  const std::u16string line = std::u16string(lead) +
                              test::quoteArgument(test::utf16FromUtf8(test::siblingPath("scrub_probe.exe"))) +
                              std::u16string(arguments);
  r = test::run({.program = "scrub_probe", .commandLine = line});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> shown = test::lines(r.out);
  const char* const lineCopies[] = {"GetCommandLineA: ", "GetCommandLineW: ", "_acmdln: ", "_wcmdln: "};
  bool wellFormed = r.status == 0 && shown.size() >= std::size(lineCopies) + 2;
  for (std::size_t i = 0; wellFormed && i < std::size(lineCopies); ++i) {
    wellFormed = shown[i].rfind(lineCopies[i], 0) == 0;
  }
  if (!wellFormed) {
    ADD_FAILURE() << "the probe's output:\n" << r.out;
    return {};
  }
  return shown;
}

// What follows a copy's name, or nullopt for a copy the C runtime does not have.
std::optional<std::string> valueOf(const std::string& copy) {
  std::string value = copy.substr(copy.find(": ") + 2);
  if (value == "none") return std::nullopt;
  return value;
}

bool allZeros(const std::string& value) { return value == std::string(value.size(), '~'); }

struct CopiesCase {
  std::u16string lead;                     // before the probe's path
  std::u16string arguments;                // after it: the index of the first password, then the rest
  std::string kept;                        // text that each copy of the line keeps before the passwords
  std::string keptEnd;                     // the text that ends that part, right before the zeros
  std::size_t wiped;                       // the length of the passwords' part of the line, all ASCII
  std::vector<std::string> keptArguments;  // what the C runtime's vectors keep, before the passwords
};

void PrintTo(const CopiesCase& c, std::ostream* os) {
  *os << testing::PrintToString(platform::wtf8FromUtf16(c.lead + u"probe" + c.arguments));
}

class EveryCopyInsideTheProcess : public testing::TestWithParam<CopiesCase> {};

TEST_P(EveryCopyInsideTheProcess, HoldsNoPasswordByte) {
  const CopiesCase& c = GetParam();
  ProcessResult r;
  const std::vector<std::string> shown = copiesAfterScrub(c.lead, c.arguments, r);
  ASSERT_FALSE(shown.empty());
  SCOPED_TRACE("the probe's output:\n" + r.out);
  for (const std::string& copy : shown) {
    for (const char* password : {"pass", "aaa", "bbb"}) {
      EXPECT_EQ(copy.find(password), std::string::npos) << password << " in " << copy;
    }
  }
  // The copies of the whole line, those the C runtime has: everything
  // before the passwords stays, and the rest is zeros.
  for (std::size_t i = 0; i < 4; ++i) {
    if (!valueOf(shown[i])) continue;
    EXPECT_NE(shown[i].find(c.kept), std::string::npos) << shown[i];
    EXPECT_TRUE(shown[i].ends_with(c.keptEnd + std::string(c.wiped, '~'))) << shown[i];
  }
  // The C runtime's vectors, those it has: the arguments before the
  // passwords intact, wherever its own split puts them, and every argument
  // after them zeros.
  for (const std::string vector : {"__argv[", "__wargv["}) {
    std::vector<std::string> values;
    for (const std::string& copy : shown) {
      if (copy.rfind(vector, 0) == 0) values.push_back(*valueOf(copy));
    }
    if (values.empty()) continue;
    std::size_t next = 0;
    for (const std::string& argument : c.keptArguments) {
      const auto found = std::find(values.begin() + next, values.end(), argument);
      ASSERT_NE(found, values.end()) << vector << "] has lost " << argument;
      next = found - values.begin() + 1;
    }
    ASSERT_LT(next, values.size()) << vector << "] has no passwords";
    for (; next < values.size(); ++next) EXPECT_TRUE(allZeros(values[next])) << vector << next << "]";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryCopyInsideTheProcess,
    testing::Values(
        // A user name beyond ASCII, so that the ANSI and UTF-16 lines differ in length.
        CopiesCase{u"",
                   u" 5 -user \u00e9\u20ac\xd83d\xde00 keep pass-aaa \"pass bbb\"",
                   " 5 -user ",
                   " keep ",
                   19,
                   {"5", "-user", "keep"}},
        // The C runtime's split has an empty argument more in front.
        CopiesCase{u" ", u" 3 keep pass-aaa \"pass bbb\"", " 3 keep ", " keep ", 19, {"3", "keep"}},
        // Its split keeps quoting after two quotes in a row: a"b and pass-c are one argument to it.
        CopiesCase{u"", u" 3 \"a\"\"b pass-c\"", " 3 ", " 3 \"a\"\"b ", 7, {"3"}},
        CopiesCase{u"", u" 4 -user \"u\"\"x pass-y\" pass-z", " 4 -user ", " -user \"u\"\"x ", 14, {"4", "-user"}}));

TEST(ScrubbedPasswords, EveryCopyGoesWholeWithoutMemoryToTellThePartsApart) {
  const std::u16string_view arguments = u" 3 keep pw";
  SetEnvironmentVariableW(L"QPG_TEST_SCRUB_NO_MEMORY", L"1");
  ProcessResult r;
  const std::vector<std::string> shown = copiesAfterScrub(u"", arguments, r);
  SetEnvironmentVariableW(L"QPG_TEST_SCRUB_NO_MEMORY", nullptr);
  ASSERT_FALSE(shown.empty());
  // The lines whole, the probe's path with them, and every argument.
  const std::size_t lineLength =
      test::quoteArgument(test::utf16FromUtf8(test::siblingPath("scrub_probe.exe"))).size() + arguments.size();
  for (std::size_t i = 0; i < 4; ++i) {
    if (!valueOf(shown[i])) continue;
    EXPECT_EQ(*valueOf(shown[i]), std::string(lineLength, '~')) << shown[i];
  }
  for (const std::string& copy : shown) {
    if (!valueOf(copy)) continue;
    EXPECT_TRUE(allZeros(*valueOf(copy))) << copy;
  }
}

}  // namespace
}  // namespace e2e
