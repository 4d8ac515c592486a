/*
 * Starts a program that lies beside the running executable, feeds its standard input and collects
 * its exit code and output; smaller helpers report the physical memory and make temporary folders.
 * run turns its UTF-8 options into UTF-16 for the Windows calls and starts the child with
 * inheritable handles. It then closes its own copies of the child's ends before two threads drain
 * the pipes while it waits, because the readers finish when no write end is left open.
 */
#include <windows.h>

#include <thread>

#include "platform/command_line.h"
#include "testing/command_line_quoting.h"
#include "testing/program_runner.h"

namespace test {
namespace {

// wchar_t has 16 bits on Windows, so each UTF-16 unit is copied as it is, surrogates included.
std::wstring wide(const std::u16string& units) { return {units.begin(), units.end()}; }

// Runs on a thread of its own in run; ReadFile fails once the last write handle of the pipe is
// closed, which ends the loop.
void readAll(HANDLE pipe, std::string* sink) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

// The command line given, or else the arguments quoted and joined.
std::u16string commandLineOf(const RunOptions& options) {
  if (options.commandLine) return *options.commandLine;
  std::vector<std::u16string> units;
  for (const std::string& argument : options.arguments) units.push_back(utf16FromUtf8(argument));
  return joinCommandLine(units);
}

}  // namespace

std::string siblingPath(const std::string& fileName) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string path(self, self + length);
  // The + 1 keeps the backslash. Without one, rfind gives npos, npos + 1 wraps to 0, and the file
  // name stands alone.
  path = path.substr(0, path.rfind(u'\\') + 1);
  return platform::wtf8FromUtf16(path) + fileName;
}

std::string programPath() { return siblingPath("quorvel-password-generator.exe"); }

std::uint64_t physicalMemory() {
  MEMORYSTATUSEX status{};
  // The call fails unless the size is set first; the zeroed status would then yield 0.
  status.dwLength = sizeof status;
  GlobalMemoryStatusEx(&status);
  return status.ullTotalPhys;
}

std::string makeTempFolder(const std::string& stem) {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  // Widened byte by byte, so the stem has to be ASCII to keep its spelling.
  const std::wstring wideStem(stem.begin(), stem.end());
  // A name taken by another run makes CreateDirectoryW fail: try the next.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    // The temporary path ends in a backslash, so the stem follows directly: process 42 at tick
    // 9000 first tries stem-42-9000-0.
    const std::wstring folder = std::wstring(base, length) + wideStem + L"-" + std::to_wstring(GetCurrentProcessId()) +
                                L"-" + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      return platform::wtf8FromUtf16(std::u16string(folder.begin(), folder.end())) + "\\";
    }
  }
  return {};
}

ProcessResult run(const RunOptions& options) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  CreatePipe(&outRead, &outWrite, &inheritable, 0);
  CreatePipe(&errRead, &errWrite, &inheritable, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE input = nullptr;
  if (options.inputFile) {
    input = CreateFileW(wide(utf16FromUtf8(*options.inputFile)).c_str(), GENERIC_READ, sharing, &inheritable,
                        OPEN_EXISTING, 0, nullptr);
  } else if (options.input) {
    HANDLE inWrite = nullptr;
    CreatePipe(&input, &inWrite, &inheritable, 1 << 16);
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    // Written before the program exists to read it, so the input has to fit the buffer of 1 << 16
    // = 65536 bytes. Closing the write end then marks the end of input.
    WriteFile(inWrite, options.input->data(), static_cast<DWORD>(options.input->size()), &written, nullptr);
    CloseHandle(inWrite);
  } else {
    input = CreateFileW(L"NUL", GENERIC_READ, sharing, &inheritable, OPEN_EXISTING, 0, nullptr);
  }
  HANDLE outputFile = nullptr;
  if (options.outputFile) {
    outputFile = CreateFileW(wide(utf16FromUtf8(*options.outputFile)).c_str(), GENERIC_WRITE, sharing, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
    // The program's output goes after what the file already holds.
    SetFilePointerEx(outputFile, LARGE_INTEGER{}, nullptr, FILE_END);
  }
  // A file opened for reading only: every write to it fails.
  HANDLE readOnly = CreateFileW(wide(utf16FromUtf8(programPath())).c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  // An output file takes precedence over options.output.
  startup.hStdOutput = options.outputFile                           ? outputFile
                       : options.output == StandardOutput::kPipe    ? outWrite
                       : options.output == StandardOutput::kFailing ? readOnly
                                                                    : nullptr;
  startup.hStdError = errWrite;

  // A writable string of its own, since CreateProcessW may change the buffer in place.
  std::wstring commandLine = wide(commandLineOf(options));
  const std::wstring application = wide(utf16FromUtf8(siblingPath(options.program + ".exe")));
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      options.ownConsole ? CREATE_NO_WINDOW : 0, nullptr, nullptr, &startup, &process);
  // Read before the CloseHandle calls, which could replace the last error.
  const DWORD startError = started ? 0 : GetLastError();
  // The child holds its own copies by now. If these stayed open, the readers would never see the
  // pipes end and the joins would hang.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(input);
  CloseHandle(readOnly);
  if (outputFile != nullptr) CloseHandle(outputFile);

  ProcessResult result;
  if (started) {
    bool timedOut = false;
    // Drained during the wait: a program that filled an unread pipe would block and never exit.
    std::thread outReader(readAll, outRead, &result.out);
    std::thread errReader(readAll, errRead, &result.err);
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeoutSeconds) * 1000) == WAIT_OBJECT_0) {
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
    // Added after the joins, since errReader appends to the same string.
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

}  // namespace test
