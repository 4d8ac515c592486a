// The seam on Windows.
#include <process.h>  // _acmdln, _wcmdln
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "platform/console_control_windows.h"
#include "platform/console_text.h"
#include "platform/native_system.h"
#include "platform/system_error.h"
#include "platform/written_extent.h"

namespace platform {
namespace {

std::u16string_view commandLine() {
  const wchar_t* line = GetCommandLineW();
  // wchar_t is 16 bits wide here and holds UTF-16.
  return {reinterpret_cast<const char16_t*>(line), std::wcslen(line)};
}

std::string executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      return wtf8FromUtf16({reinterpret_cast<const char16_t*>(path.data()), length});
    }
    path.resize(path.size() * 2);
  }
}

// A console shows UTF-16 text: WriteFile would hand it the UTF-8 bytes to
// read in the console's code page. The whole text is converted first, so no
// character is cut between two writes. With `extent`, each part that the
// console takes is noted there, at no position.
base::Status writeConsole(HANDLE console, std::string_view bytes, std::string_view name, WrittenExtent* extent) {
  const std::u16string text = utf16FromWtf8(bytes);
  std::u16string_view rest = text;
  while (!rest.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
    // A surrogate pair stays together within one call.
    if (chunk < rest.size() && rest[chunk - 1] >= 0xD800 && rest[chunk - 1] <= 0xDBFF) --chunk;
    DWORD written = 0;
    const BOOL wrote = WriteConsoleW(console, rest.data(), chunk, &written, nullptr);
    const DWORD error = wrote ? ERROR_SUCCESS : GetLastError();
    if (extent != nullptr && written > 0) extent->took(std::nullopt, written);
    if (!wrote) return windowsError("write " + std::string(name), error);
    if (written == 0) return base::Error{"short write"};
    rest.remove_prefix(written);
  }
  return {};
}

std::optional<std::uint64_t> filePosition(HANDLE handle) {
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT) || position.QuadPart < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(position.QuadPart);
}

// To anything but a console, WriteFile passes the bytes as they are: no line
// feed becomes CR LF. With `extent`, each part that the system takes is
// noted there, a part taken before a failure too.
base::Status writeAll(HANDLE handle, std::string_view bytes, std::string_view name, WrittenExtent* extent = nullptr) {
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return writeConsole(handle, bytes, name, extent);
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    const BOOL wrote = WriteFile(handle, bytes.data(), chunk, &written, nullptr);
    const DWORD error = wrote ? ERROR_SUCCESS : GetLastError();
    if (extent != nullptr && written > 0) extent->took(filePosition(handle), written);
    if (!wrote) return windowsError("write " + std::string(name), error);
    if (written == 0) return base::Error{"short write"};
    bytes.remove_prefix(written);
  }
  return {};
}

// The size of the file that the handle writes to; nothing when that is not
// a file on a disk.
std::optional<std::uint64_t> diskFileSize(HANDLE handle) {
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Cuts the file off at `start`, where its pointer is put; false when the
// file could not be cut.
bool cutTo(HANDLE handle, std::uint64_t start) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(start);
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

// A standard handle, or null when the process has none.
HANDLE standardHandle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng has no import library. Binding it at first use also lets the
// program start, and report the failure, where the DLL is missing.
base::Result<ProcessPrngFunction> processPrng() {
  static ProcessPrngFunction bound = nullptr;
  if (bound != nullptr) return bound;
  HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return windowsError("LoadLibraryExW bcryptprimitives.dll", GetLastError());
  FARPROC procedure = GetProcAddress(module, "ProcessPrng");
  if (procedure == nullptr) return windowsError("GetProcAddress ProcessPrng", GetLastError());
  bound = reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void (*)()>(procedure));
  return bound;
}

// The ANSI form of text, converted as the system converts the command line.
std::string ansiFromWide(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), length, ansi.data(), size, nullptr, nullptr);
  return ansi;
}

// Wipes a copy of the command line after the part that stays, or all of it
// when it does not begin with that part. A buffer wiped already ends where
// that part ends, and loses nothing more.
template <class Char>
void wipeLineAfter(Char* copy, std::basic_string_view<Char> kept) {
  if (copy == nullptr) return;
  const std::basic_string_view<Char> text(copy);
  const std::size_t from = text.starts_with(kept) ? kept.size() : 0;
  base::secureWipe(copy + from, (text.size() - from) * sizeof(Char));
}

// Wipes the C runtime's arguments after those that are the program's own
// before the passwords: its split can differ from the program's.
template <class Char, class Kept>
void wipeArgumentsAfter(Char** vector, int count, const Kept& kept) {
  if (vector == nullptr || count <= 0) return;
  const auto arguments =
      std::span(vector, static_cast<std::size_t>(count)) | std::views::transform([](Char* argument) {
        return argument == nullptr ? std::basic_string_view<Char>() : std::basic_string_view<Char>(argument);
      });
  for (std::size_t i = keptArgumentCount(arguments, kept); i < arguments.size(); ++i) {
    base::secureWipe(vector[i], arguments[i].size() * sizeof(Char));
  }
}

}  // namespace

NativeSystem::NativeSystem(int argc, char** argv)
    : argc_(argc), argv_(argv), arguments_(splitCommandLine(commandLine(), &starts_)) {
  if (arguments_.empty()) arguments_.push_back(base::secretFrom(executablePath()));
}

NativeSystem::~NativeSystem() = default;

base::Status NativeSystem::checkRandomSource() {
  base::Result<ProcessPrngFunction> generate = processPrng();
  if (!generate.ok()) return generate.error();
  return {};
}

base::Result<std::size_t> NativeSystem::readRandom(std::span<std::uint8_t> buffer) {
  base::Result<ProcessPrngFunction> generate = processPrng();
  if (!generate.ok()) return generate.error();
  if (!generate.value()(buffer.data(), buffer.size())) return base::Error{"ProcessPrng failed"};
  return buffer.size();
}

base::Status NativeSystem::writeOutput(std::string_view bytes) {
  HANDLE output = standardHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr) return base::Error{"invalid argument"};
  // Where the bytes go, read before the write and after each part, so that
  // a write that fails is cut off again when nothing else wrote meanwhile.
  WrittenExtent extent(filePosition(output));
  const base::Status written = writeAll(output, bytes, "/dev/stdout", &extent);
  if (written.ok()) return written;
  const std::optional<std::uint64_t> start = extent.cutBackTo(diskFileSize(output));
  return extent.failure(written.error(), start && cutTo(output, *start));
}

bool NativeSystem::inputIsOutput() {
  HANDLE input = standardHandle(STD_INPUT_HANDLE);
  HANDLE output = standardHandle(STD_OUTPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION in{}, out{};
  return input != nullptr && output != nullptr && GetFileType(input) == FILE_TYPE_DISK &&
         GetFileType(output) == FILE_TYPE_DISK && GetFileInformationByHandle(input, &in) &&
         GetFileInformationByHandle(output, &out) && in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
         in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow;
}

void NativeSystem::writeError(std::string_view bytes) {
  HANDLE error = standardHandle(STD_ERROR_HANDLE);
  if (error != nullptr) (void)writeAll(error, bytes, "/dev/stderr");
}

LocalTime NativeSystem::localTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::uint64_t NativeSystem::availableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  return status.ullAvailPhys;
}

void scrubArgumentsInPlace(int, char**) {
  // With no copy to tell the parts apart, every copy goes whole.
  wipeLineAfter(GetCommandLineA(), std::string_view());
  wipeLineAfter(_acmdln, std::string_view());
  wipeLineAfter(GetCommandLineW(), std::wstring_view());
  wipeLineAfter(_wcmdln, std::wstring_view());
  wipeArgumentsAfter(__argv, __argc, std::vector<std::string>());
  wipeArgumentsAfter(__wargv, __argc, std::vector<std::wstring>());
}

std::size_t NativeSystem::processorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  std::size_t count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

void NativeSystem::scrubArguments(std::size_t first) {
  // The passwords are the tail of the command line, from the start of the
  // first of them. The process list shows the UTF-16 line; the ANSI line,
  // the C runtime's own copies of both and its argument vectors hold them
  // too. Each copy keeps what comes before them, found by its content.
  if (first >= starts_.size()) return;
  wchar_t* line = GetCommandLineW();
  std::wstring keptLine;
  std::string keptAnsiLine;
  std::vector<std::wstring> keptArguments;
  std::vector<std::string> keptAnsiArguments;
  try {
    keptLine.assign(line, starts_[first]);
    keptAnsiLine = ansiFromWide(keptLine);
    for (std::size_t i = 0; i < first; ++i) {
      const std::u16string units = utf16FromWtf8(base::view(arguments_[i]));
      keptArguments.emplace_back(units.begin(), units.end());
      keptAnsiArguments.push_back(ansiFromWide(keptArguments.back()));
    }
  } catch (const std::bad_alloc&) {
    // With no room to tell the parts apart, every copy goes whole.
    keptLine.clear();
    keptAnsiLine.clear();
    keptArguments.clear();
    keptAnsiArguments.clear();
  }
  wipeLineAfter(GetCommandLineA(), std::string_view(keptAnsiLine));
  wipeLineAfter(_acmdln, std::string_view(keptAnsiLine));
  wipeLineAfter(line, std::wstring_view(keptLine));
  wipeLineAfter(_wcmdln, std::wstring_view(keptLine));
  wipeArgumentsAfter(__argv, __argc, keptAnsiArguments);
  wipeArgumentsAfter(__wargv, __argc, keptArguments);
}

void holdClosedStandardDescriptors() {}

void ignoreBrokenPipes() {}

void ignoreFileSizeLimitSignal() {}

namespace {

// What the handler puts back: set while a prompt has the console quiet.
HANDLE quietInput = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;
// Set by the handler as it ends the process.
HANDLE ending = nullptr;
bool handlerInPlace = false;

// Ctrl+C, Ctrl+Break and closing the console run this on a thread of their
// own. Terminated, not exited: nothing runs that the interrupted thread may
// have left half done.
BOOL WINAPI endOnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (quietInput != INVALID_HANDLE_VALUE) SetConsoleMode(quietInput, savedMode);
  if (ending != nullptr) SetEvent(ending);
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void endOnConsoleInterrupts() {
  if (!handlerInPlace) handlerInPlace = SetConsoleCtrlHandler(endOnControl, TRUE) != 0;
}

void putBackOnInterrupt(HANDLE input, DWORD mode) {
  if (ending == nullptr) ending = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  endOnConsoleInterrupts();
  savedMode = mode;
  quietInput = input;
}

void forgetConsoleMode() { quietInput = INVALID_HANDLE_VALUE; }

void awaitInterrupt(DWORD patienceMs) {
  if (ending != nullptr && WaitForSingleObject(ending, patienceMs) == WAIT_OBJECT_0) Sleep(INFINITE);
}

void keepMemoryToItself() {}

}  // namespace platform
