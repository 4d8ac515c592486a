// Passwords on Windows: typed at the console as UTF-16 with echo off, the
// prompt on the console's screen (the session's rules are in
// console_session.cc, the typed line's in console_line.cc, the console
// calls here), or the bytes of the lines of a pipe or file.
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_control_windows.h"
#include "platform/console_line.h"
#include "platform/console_session.h"
#include "platform/password_input.h"
#include "platform/system_error.h"

namespace platform {
namespace {

// How long an aborted read waits for the control handler. A process that
// ignores Ctrl+C gets none; what is typed meanwhile waits in the console's
// input, unechoed.
constexpr DWORD kHandlerPatienceMs = 2000;

// Standard input's console.
class NativeConsole final : public Console, public ConsoleInput {
 public:
  base::Status quiet() override {
    if (!GetConsoleMode(input_, &savedMode_)) return windowsError("GetConsoleMode CONIN$", GetLastError());
    putBackOnInterrupt(input_, savedMode_);
    // Type-ahead goes, as a terminal's does with echo turned off.
    FlushConsoleInputBuffer(input_);
    if (!SetConsoleMode(input_, (savedMode_ | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT)) {
      const DWORD error = GetLastError();
      forgetConsoleMode();
      return windowsError("SetConsoleMode CONIN$", error);
    }
    return {};
  }

  base::Status restore() override {
    const bool restored = SetConsoleMode(input_, savedMode_) != 0;
    const DWORD error = GetLastError();
    forgetConsoleMode();
    if (!restored) return windowsError("SetConsoleMode CONIN$", error);
    return {};
  }

  // On the screen, not standard error; converted piece by piece on the
  // stack, so that writing the line feed owed never throws. A screen that
  // takes nothing goes unreported: the console's input is still there.
  base::Status write(std::string_view text) override {
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return {};
    wchar_t units[64];
    while (!text.empty()) {
      const std::size_t count = std::min(text.size(), std::size(units));
      std::transform(text.begin(), text.begin() + count, units, [](char c) { return static_cast<unsigned char>(c); });
      DWORD written = 0;
      WriteConsoleW(screen, units, static_cast<DWORD>(count), &written, nullptr);
      text.remove_prefix(count);
    }
    CloseHandle(screen);
    return {};
  }

  base::Result<base::Secret> readLine() override { return readConsoleLine(*this); }

  // Windows has no stop, and Ctrl+C ends the process in its handler.
  bool cutShort() override { return false; }

  base::Result<ConsoleRead> read(std::span<char16_t> units) override {
    DWORD got = 0;
    // A read that Ctrl+C cuts short succeeds with nothing read and says so
    // only in the last error.
    SetLastError(ERROR_SUCCESS);
    const bool succeeded =
        ReadConsoleW(input_, reinterpret_cast<wchar_t*>(units.data()), static_cast<DWORD>(units.size()), &got, nullptr);
    const DWORD error = GetLastError();
    if (error == ERROR_OPERATION_ABORTED && (!succeeded || got == 0)) return ConsoleRead{0, true};
    if (!succeeded) return windowsError("ReadConsoleW CONIN$", error);
    return ConsoleRead{got, false};
  }

  void awaitControlHandler() override { awaitInterrupt(kHandlerPatienceMs); }

 private:
  HANDLE input_ = GetStdHandle(STD_INPUT_HANDLE);
  DWORD savedMode_ = 0;
};

}  // namespace

base::Result<bool> NativePasswordSource::atTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

base::Result<std::vector<base::Secret>> NativePasswordSource::readTyped(std::span<const std::string_view> prompts) {
  NativeConsole console;
  return readTypedAt(console, prompts);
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

std::optional<std::uint64_t> NativePasswordSource::inputPosition() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (GetFileType(input) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER none{};
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(input, none, &position, FILE_CURRENT) || position.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(position.QuadPart);
}

void NativePasswordSource::moveInputTo(std::uint64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  (void)SetFilePointerEx(GetStdHandle(STD_INPUT_HANDLE), to, nullptr, FILE_BEGIN);
}

}  // namespace platform
