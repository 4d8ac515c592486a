// Reading a whole file, and telling standard input's file, on Windows.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/console_text.h"
#include "platform/native_system.h"
#include "platform/system_error.h"

namespace platform {
namespace {

HANDLE openForReading(std::string_view path, DWORD access) {
  const std::u16string wide = utf16FromWtf8(path);
  return CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

base::Result<FileText> NativeSystem::readFile(std::string_view path, std::size_t maxBytes) {
  const std::string name(path);
  const HANDLE file = openForReading(path, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) return windowsError("open " + name, GetLastError());
  // Only a console handle has a console mode.
  if (DWORD mode = 0; GetConsoleMode(file, &mode)) {
    CloseHandle(file);
    return FileText(Terminal{});
  }
  // Read straight into the Secret, which wipes each block it outgrows; one
  // byte past the bound tells a file that holds more.
  base::Secret text;
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(std::min(std::max<std::size_t>(2 * used, 4096), maxBytes + 1));
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - used, 1u << 30));
    if (!ReadFile(file, text.data() + used, want, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) break;  // a pipe's writer has gone: its end
      CloseHandle(file);
      return windowsError("read " + name, error);
    }
    if (got == 0) break;
    used += got;
    if (used > maxBytes) {
      CloseHandle(file);
      return fileTooLarge(path, maxBytes);
    }
  }
  CloseHandle(file);
  text.resize(used);
  return FileText(std::move(text));
}

bool NativeSystem::isStandardInput(std::string_view path) {
  const HANDLE named = openForReading(path, 0);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const bool same = GetFileInformationByHandle(named, &a) &&
                    GetFileInformationByHandle(GetStdHandle(STD_INPUT_HANDLE), &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

}  // namespace platform
