// The Windows program's passwords after it has read them: gone from the
// command line that another process reads, and from every copy inside the
// process.
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/command_line.h"
#include "testing/command_line_quoting.h"
#include "testing/entries.h"
#include "testing/process.h"

namespace e2e {
namespace {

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
  std::wstring line;
  for (const char16_t unit : test::quoteArgument(test::utf16FromUtf8(programPath())) +
                                 u" -iterations 2000000000 -user keep-me pass-aaa \"pass bbb\"") {
    line.push_back(static_cast<wchar_t>(unit));
  }
  const std::u16string path = test::utf16FromUtf8(programPath());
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

  // The scrub comes right after the options are read; wait for it.
  std::optional<std::string> seen;
  for (int tries = 0; tries < 200; ++tries) {
    seen = commandLineOf(process.hProcess);
    if (seen && seen->find("keep-me") != std::string::npos && seen->find("pass-aaa") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool stillRunning = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
  TerminateProcess(process.hProcess, 255);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);

  ASSERT_TRUE(stillRunning) << "the program ended before it was looked at";
  ASSERT_TRUE(seen.has_value()) << "the command line could not be read";
  EXPECT_NE(seen->find(" -iterations 2000000000 -user keep-me "), std::string::npos) << *seen;
  for (const char* password : {"pass-aaa", "pass bbb", "aaa", "bbb"}) {
    EXPECT_EQ(seen->find(password), std::string::npos) << password << " in " << *seen;
  }
}

TEST(ScrubbedPasswords, GoneFromEveryCopyInsideTheProcess) {
  // Arguments: the probe, the index of the first password, -user, a name
  // beyond ASCII (so that the ANSI and UTF-16 lines differ in length), a
  // text to keep, then two passwords.
  const std::u16string line = test::quoteArgument(test::utf16FromUtf8(siblingPath("scrub_probe.exe"))) +
                              u" 5 -user \u00e9\u20ac\xd83d\xde00 keep pass-aaa \"pass bbb\"";
  const ProcessResult r = runCommandLine(line, StandardOutput::kPipe, 60, "scrub_probe.exe");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> shown = test::lines(r.out);
  ASSERT_GE(shown.size(), 4u) << r.out;
  EXPECT_EQ(shown[0].rfind("GetCommandLineA: ", 0), 0u) << shown[0];
  EXPECT_EQ(shown[1].rfind("GetCommandLineW: ", 0), 0u) << shown[1];
  for (const std::string& copy : shown) {
    for (const char* password : {"pass", "aaa", "bbb"}) {
      EXPECT_EQ(copy.find(password), std::string::npos) << password << " in " << copy;
    }
    if (copy.rfind("GetCommandLine", 0) == 0) {
      // Everything before the passwords stays, and the rest is zeros.
      EXPECT_NE(copy.find(" 5 -user "), std::string::npos) << copy;
      EXPECT_EQ(copy.substr(copy.find(" keep ")), " keep " + std::string(19, '~')) << copy;
    }
  }
  // The C runtime's vectors, those it has: the argument before the
  // passwords intact, the passwords zeros.
  const auto has = [&](const std::string& text) { return std::find(shown.begin(), shown.end(), text) != shown.end(); };
  for (const std::string vector : {"__argv", "__wargv"}) {
    if (has(vector + ": none")) continue;
    EXPECT_TRUE(has(vector + "[4]: keep")) << r.out;
    EXPECT_TRUE(has(vector + "[5]: ~~~~~~~~")) << r.out;
    EXPECT_TRUE(has(vector + "[6]: ~~~~~~~~")) << r.out;
  }
}

}  // namespace
}  // namespace e2e
