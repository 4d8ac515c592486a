#include <windows.h>

#include <thread>

#include "platform/command_line.h"
#include "testing/command_line_quoting.h"
#include "testing/program_runner.h"

namespace e2e {
namespace {

std::wstring wide(const std::u16string& units) { return {units.begin(), units.end()}; }

void readAll(HANDLE pipe, std::string* sink) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

}  // namespace

std::string siblingPath(const std::string& fileName) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string path(self, self + length);
  path = path.substr(0, path.rfind(u'\\') + 1);
  return platform::wtf8FromUtf16(path) + fileName;
}

std::string programPath() { return siblingPath("quorvel-password-generator.exe"); }

std::uint64_t physicalMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatusEx(&status);
  return status.ullTotalPhys;
}

ProcessResult runProgram(const std::vector<std::string>& arguments, StandardOutput output, int timeoutSeconds) {
  std::vector<std::u16string> units;
  for (const std::string& argument : arguments) units.push_back(test::utf16FromUtf8(argument));
  return runCommandLine(test::joinCommandLine(units), output, timeoutSeconds);
}

namespace {

// Files of the caller's for standard input and output, which stay open.
struct StandardFiles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
};

// With stdinText null, standard input is NUL; otherwise a pipe that holds
// it and then ends. Files given take their places.
ProcessResult runLine(const std::u16string& line, StandardOutput output, int timeoutSeconds,
                      const std::string& executable, bool ownConsole, const std::string* stdinText,
                      StandardFiles files = {}) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  CreatePipe(&outRead, &outWrite, &inheritable, 0);
  CreatePipe(&errRead, &errWrite, &inheritable, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = nullptr;
  if (files.input != nullptr) {
    DuplicateHandle(GetCurrentProcess(), files.input, GetCurrentProcess(), &input, 0, TRUE, DUPLICATE_SAME_ACCESS);
  } else if (stdinText != nullptr) {
    HANDLE inWrite = nullptr;
    CreatePipe(&input, &inWrite, &inheritable, 1 << 16);
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    WriteFile(inWrite, stdinText->data(), static_cast<DWORD>(stdinText->size()), &written, nullptr);
    CloseHandle(inWrite);
  } else {
    input =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  }
  // A file opened for reading only: every write to it fails.
  HANDLE readOnly = CreateFileW(wide(test::utf16FromUtf8(programPath())).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                &inheritable, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = files.output != nullptr              ? files.output
                       : output == StandardOutput::kPipe    ? outWrite
                       : output == StandardOutput::kFailing ? readOnly
                                                            : nullptr;
  startup.hStdError = errWrite;

  std::wstring commandLine = wide(line);
  const std::wstring application =
      wide(test::utf16FromUtf8(executable.empty() ? programPath() : siblingPath(executable)));
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      ownConsole ? CREATE_NO_WINDOW : 0, nullptr, nullptr, &startup, &process);
  const DWORD startError = started ? 0 : GetLastError();
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(input);
  CloseHandle(readOnly);

  ProcessResult result;
  if (started) {
    bool timedOut = false;
    std::thread outReader(readAll, outRead, &result.out);
    std::thread errReader(readAll, errRead, &result.err);
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      result.status = static_cast<int>(code);
    } else {
      TerminateProcess(process.hProcess, 255);
      WaitForSingleObject(process.hProcess, INFINITE);
      timedOut = true;
    }
    outReader.join();
    errReader.join();
    if (timedOut) result.err += "(timed out)";
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  } else {
    result.err = "CreateProcessW failed: error " + std::to_string(startError);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

}  // namespace

ProcessResult runCommandLine(const std::u16string& line, StandardOutput output, int timeoutSeconds,
                             const std::string& executable, bool ownConsole) {
  return runLine(line, output, timeoutSeconds, executable, ownConsole, nullptr);
}

ProcessResult runProgramWithInput(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::string& input, int timeoutSeconds) {
  std::vector<std::u16string> units;
  for (const std::string& argument : arguments) units.push_back(test::utf16FromUtf8(argument));
  return runLine(test::joinCommandLine(units), StandardOutput::kPipe, timeoutSeconds, program + ".exe", false, &input);
}

ProcessResult runProgramOnFiles(const std::vector<std::string>& arguments, const std::string& input,
                                const std::string& output, int timeoutSeconds) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  StandardFiles files;
  files.input = CreateFileW(wide(test::utf16FromUtf8(input)).c_str(), GENERIC_READ, sharing, &inheritable,
                            OPEN_EXISTING, 0, nullptr);
  files.output = CreateFileW(wide(test::utf16FromUtf8(output)).c_str(), GENERIC_WRITE, sharing, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
  SetFilePointerEx(files.output, LARGE_INTEGER{}, nullptr, FILE_END);
  std::vector<std::u16string> units;
  for (const std::string& argument : arguments) units.push_back(test::utf16FromUtf8(argument));
  const ProcessResult result =
      runLine(test::joinCommandLine(units), StandardOutput::kPipe, timeoutSeconds, "", false, nullptr, files);
  CloseHandle(files.input);
  CloseHandle(files.output);
  return result;
}

}  // namespace e2e
