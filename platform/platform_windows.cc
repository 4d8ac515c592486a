// The seam on Windows.
#include <windows.h>

#include <cwchar>

#include "platform/command_line.h"
#include "platform/native_system.h"

namespace platform {
namespace {

std::u16string_view commandLine() {
  const wchar_t* line = GetCommandLineW();
  // wchar_t is 16 bits wide here and holds UTF-16.
  return {reinterpret_cast<const char16_t*>(line), std::wcslen(line)};
}

// The system's description of an error code, without its trailing line break.
std::string describeError(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) return "Windows error " + std::to_string(code);
  std::u16string_view message(reinterpret_cast<const char16_t*>(text), length);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n')) message.remove_suffix(1);
  std::string described = wtf8FromUtf16(message);
  LocalFree(text);
  return described;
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

// WriteFile passes the bytes as they are: no line feed becomes CR LF.
base::Status writeAll(HANDLE handle, std::string_view bytes, std::string_view name) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      return base::Error{"write " + std::string(name) + ": " + describeError(GetLastError())};
    }
    if (written == 0) return base::Error{"short write"};
    bytes.remove_prefix(written);
  }
  return {};
}

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng has no import library. Binding it at first use also lets the
// program start, and report the failure, where the DLL is missing.
base::Result<ProcessPrngFunction> processPrng() {
  static ProcessPrngFunction bound = nullptr;
  if (bound != nullptr) return bound;
  HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return base::Error{"LoadLibraryExW bcryptprimitives.dll: " + describeError(GetLastError())};
  FARPROC procedure = GetProcAddress(module, "ProcessPrng");
  if (procedure == nullptr) return base::Error{"GetProcAddress ProcessPrng: " + describeError(GetLastError())};
  bound = reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void (*)()>(procedure));
  return bound;
}

}  // namespace

NativeSystem::NativeSystem(int argc, char** argv) : argc_(argc), argv_(argv) {
  std::vector<std::string> split = splitCommandLine(commandLine());
  arguments_.reserve(split.size() + 1);
  for (std::string& argument : split) {
    arguments_.push_back(base::secretFrom(argument));
    base::secureWipe(argument.data(), argument.size());
  }
  if (arguments_.empty()) arguments_.push_back(base::secretFrom(executablePath()));
}

NativeSystem::~NativeSystem() = default;

base::Result<std::size_t> NativeSystem::readRandom(std::span<std::uint8_t> buffer) {
  base::Result<ProcessPrngFunction> generate = processPrng();
  if (!generate.ok()) return generate.error();
  if (!generate.value()(buffer.data(), buffer.size())) return base::Error{"ProcessPrng failed"};
  return buffer.size();
}

base::Status NativeSystem::writeOutput(std::string_view bytes) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr) return base::Error{"invalid argument"};
  return writeAll(output, bytes, "/dev/stdout");
}

void NativeSystem::writeError(std::string_view bytes) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr) (void)writeAll(error, bytes, "/dev/stderr");
}

LocalTime NativeSystem::localTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

void NativeSystem::scrubArguments(std::size_t first) {
  // The process list shows the UTF-16 command line; the passwords are its
  // tail, from the start of the first of them.
  std::vector<std::size_t> starts;
  std::vector<std::string> copies = splitCommandLine(commandLine(), &starts);
  for (std::string& copy : copies) base::secureWipe(copy.data(), copy.size());
  if (first >= starts.size()) return;
  wchar_t* line = GetCommandLineW();
  const std::size_t length = std::wcslen(line);
  base::secureWipe(line + starts[first], (length - starts[first]) * sizeof(wchar_t));
}

}  // namespace platform
