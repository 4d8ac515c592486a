// The seam on Windows.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/command_line.h"
#include "platform/console_text.h"
#include "platform/native_system.h"
#include "platform/system_error.h"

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
// character is cut between two writes.
base::Status writeConsole(HANDLE console, std::string_view bytes, std::string_view name) {
  const std::u16string text = utf16FromWtf8(bytes);
  std::u16string_view rest = text;
  while (!rest.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
    // A surrogate pair stays together within one call.
    if (chunk < rest.size() && rest[chunk - 1] >= 0xD800 && rest[chunk - 1] <= 0xDBFF) --chunk;
    DWORD written = 0;
    if (!WriteConsoleW(console, rest.data(), chunk, &written, nullptr)) {
      return windowsError("write " + std::string(name), GetLastError());
    }
    if (written == 0) return base::Error{"short write"};
    rest.remove_prefix(written);
  }
  return {};
}

// To anything but a console, WriteFile passes the bytes as they are: no line
// feed becomes CR LF.
base::Status writeAll(HANDLE handle, std::string_view bytes, std::string_view name) {
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return writeConsole(handle, bytes, name);
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      return windowsError("write " + std::string(name), GetLastError());
    }
    if (written == 0) return base::Error{"short write"};
    bytes.remove_prefix(written);
  }
  return {};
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
  return writeAll(output, bytes, "/dev/stdout");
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

void NativeSystem::scrubArguments(std::size_t first) {
  // The passwords are the tail of the command line, from the start of the
  // first of them. The process list shows the UTF-16 line; the ANSI copy and
  // the C runtime's vectors hold them too.
  if (first >= starts_.size()) return;
  wchar_t* line = GetCommandLineW();
  const std::size_t length = std::wcslen(line);
  const std::size_t start = starts_[first];

  // Where the passwords start in the ANSI copy: the length of the part before
  // them, converted the way the system converted the whole line.
  char* ansi = GetCommandLineA();
  const std::size_t ansiLength = std::strlen(ansi);
  const int prefix = WideCharToMultiByte(CP_ACP, 0, line, static_cast<int>(start), nullptr, 0, nullptr, nullptr);
  if (prefix > 0 && static_cast<std::size_t>(prefix) <= ansiLength) {
    base::secureWipe(ansi + prefix, ansiLength - static_cast<std::size_t>(prefix));
  }
  base::secureWipe(line + start, (length - start) * sizeof(wchar_t));

  const int count = __argc;
  for (int i = static_cast<int>(first); i < count; ++i) {
    if (__argv != nullptr && __argv[i] != nullptr) base::secureWipe(__argv[i], std::strlen(__argv[i]));
    if (__wargv != nullptr && __wargv[i] != nullptr) {
      base::secureWipe(__wargv[i], std::wcslen(__wargv[i]) * sizeof(wchar_t));
    }
  }
}

void ignoreBrokenPipes() {}

}  // namespace platform
