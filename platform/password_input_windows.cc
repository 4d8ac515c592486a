// Passwords on Windows: typed at the console as UTF-16 with echo off, the
// prompt on the console's screen, or the bytes of the lines of a pipe or
// file.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/password_input.h"
#include "platform/system_error.h"

namespace platform {
namespace {

HANDLE console = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

// Ctrl+C, Ctrl+Break and closing the console window run this on a thread of
// their own: echo goes back on, then the default handling ends the process.
BOOL WINAPI restoreOnControl(DWORD) {
  SetConsoleMode(console, savedMode);
  return FALSE;
}

// Writes ASCII text on the console's screen, not to standard error.
void writeScreen(std::string_view text) {
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return;
  const std::wstring units(text.begin(), text.end());
  DWORD written = 0;
  WriteConsoleW(screen, units.data(), static_cast<DWORD>(units.size()), &written, nullptr);
  CloseHandle(screen);
}

// One line typed at the console in line mode with echo off.
base::Result<base::Secret> readConsoleLine(HANDLE input) {
  // UTF-16 units up to the line feed, no more than a line can hold; the
  // console hands over the line with CR LF at its end.
  std::vector<char16_t, base::WipingAllocator<char16_t>> units;
  std::vector<wchar_t, base::WipingAllocator<wchar_t>> chunk(256);
  std::string failure;
  bool ended = false;
  bool tooLong = false;
  while (!ended) {
    DWORD got = 0;
    if (!ReadConsoleW(input, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      failure = windowsError("ReadConsoleW CONIN$", GetLastError()).message;
      break;
    }
    if (got == 0) break;
    for (DWORD i = 0; i < got && !ended; ++i) {
      if (chunk[i] == L'\n') {
        ended = true;
      } else if (units.size() <= kMaxLineLength) {
        units.push_back(static_cast<char16_t>(chunk[i]));
      } else {
        tooLong = true;
      }
    }
  }
  if (!failure.empty()) return base::Error{failure};
  if (!ended && units.empty()) return base::Error{std::string(kEndOfTypedInput)};
  if (ended && !units.empty() && units.back() == u'\r') units.pop_back();

  base::Secret line = secretWtf8FromUtf16({units.data(), units.size()});
  if (tooLong || line.size() > kMaxLineLength) {
    return base::Error{"line 1 is longer than " + std::to_string(kMaxLineLength) + " bytes"};
  }
  if (base::Status encoded = checkLineEncoding(base::view(line), 1); !encoded.ok()) return encoded.error();
  return line;
}

}  // namespace

bool NativePasswordSource::atTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

base::Result<std::vector<base::Secret>> NativePasswordSource::readTyped(std::span<const std::string_view> prompts) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(input, &savedMode)) return windowsError("GetConsoleMode CONIN$", GetLastError());
  console = input;
  SetConsoleCtrlHandler(restoreOnControl, TRUE);
  // Type-ahead goes, as a terminal's does with echo turned off.
  FlushConsoleInputBuffer(input);
  if (!SetConsoleMode(input, (savedMode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT)) {
    const DWORD error = GetLastError();
    SetConsoleCtrlHandler(restoreOnControl, FALSE);
    return windowsError("SetConsoleMode CONIN$", error);
  }

  // Every prompt in this one session, echo off throughout.
  std::vector<base::Secret> answers;
  std::optional<base::Error> failure;
  for (const std::string_view prompt : prompts) {
    writeScreen(prompt);
    base::Result<base::Secret> line = readConsoleLine(input);
    writeScreen("\n");
    if (!line.ok()) {
      failure = line.error();
      break;
    }
    answers.push_back(std::move(line.value()));
    if (answers.back().empty()) break;
  }
  const bool restored = SetConsoleMode(input, savedMode) != 0;
  const DWORD restoreError = GetLastError();
  SetConsoleCtrlHandler(restoreOnControl, FALSE);
  if (!restored) return windowsError("SetConsoleMode CONIN$", restoreError);
  if (failure) return *failure;
  return answers;
}

base::Result<std::optional<base::Secret>> NativePasswordSource::readLine() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // A file is read ahead and its pointer set back; anything else a byte at
  // a time, so that no byte after the line is taken from standard input.
  const bool file = GetFileType(input) == FILE_TYPE_DISK;
  return readLineGivingBack(
      [input, file](std::span<char> buffer) -> base::Result<std::size_t> {
        DWORD got = 0;
        const DWORD ask = file ? static_cast<DWORD>(buffer.size()) : 1;
        if (ReadFile(input, buffer.data(), ask, &got, nullptr)) return got;
        const DWORD error = GetLastError();
        // The writer closed its end: the end of the input.
        if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
        return windowsError("read /dev/stdin", error);
      },
      lines_,
      [input](std::size_t past) -> base::Status {
        LARGE_INTEGER back;
        back.QuadPart = -static_cast<LONGLONG>(past);
        if (!SetFilePointerEx(input, back, nullptr, FILE_CURRENT))
          return windowsError("seek /dev/stdin", GetLastError());
        return {};
      });
}

}  // namespace platform
