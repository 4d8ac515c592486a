// The password on Windows: a console read as UTF-16 with echo off, or the
// bytes of the first line of a pipe or file.
#include <windows.h>

#include <string>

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

void writeError(std::string_view bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

base::Result<base::Secret> readFromConsole(HANDLE input, std::string_view prompt) {
  console = input;
  SetConsoleCtrlHandler(restoreOnControl, TRUE);
  if (!SetConsoleMode(input, (savedMode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT)) {
    const DWORD error = GetLastError();
    SetConsoleCtrlHandler(restoreOnControl, FALSE);
    return windowsError("SetConsoleMode CONIN$", error);
  }
  writeError(prompt);

  // UTF-16 units up to the line feed; the console hands over the line with
  // CR LF at its end.
  std::vector<char16_t, base::WipingAllocator<char16_t>> units;
  std::vector<wchar_t, base::WipingAllocator<wchar_t>> chunk(256);
  std::string failure;
  bool ended = false;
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
      } else {
        units.push_back(static_cast<char16_t>(chunk[i]));
      }
    }
  }
  writeError("\n");
  SetConsoleMode(input, savedMode);
  SetConsoleCtrlHandler(restoreOnControl, FALSE);
  if (!failure.empty()) return base::Error{failure};
  if (!ended && units.empty()) return base::Error{"standard input is empty"};
  if (!units.empty() && units.back() == u'\r') units.pop_back();

  std::string text = wtf8FromUtf16({units.data(), units.size()});
  base::Secret line = base::secretFrom(text);
  base::secureWipe(text.data(), text.size());
  return line;
}

}  // namespace

base::Result<base::Secret> NativePasswordSource::readPassword(std::string_view prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (GetConsoleMode(input, &savedMode)) return readFromConsole(input, prompt);
  return readFirstLine([input](std::span<char> buffer) -> base::Result<std::size_t> {
    DWORD got = 0;
    if (ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return got;
    const DWORD error = GetLastError();
    // The writer closed its end: the end of the input.
    if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
    return windowsError("read /dev/stdin", error);
  });
}

}  // namespace platform
