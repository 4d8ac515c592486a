/*
 * Turns a Windows error code into text by way of the system's UTF-16 message, and puts the
 * caller's context before it.
 */
#include <windows.h>

#include "platform/command_line.h"
#include "platform/system_error.h"

namespace platform {

std::string describeWindowsError(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // On failure no buffer was allocated, so none is freed; code 5 would read "Windows error 5".
  if (length == 0) return "Windows error " + std::to_string(code);
  std::u16string_view message(reinterpret_cast<const char16_t*>(text), length);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n')) message.remove_suffix(1);
  // Converted before LocalFree, since message only views the system's buffer.
  std::string described = wtf8FromUtf16(message);
  LocalFree(text);
  return described;
}

base::Error windowsError(std::string_view context, unsigned long code) {
  return base::Error{std::string(context) + ": " + describeWindowsError(code)};
}

}  // namespace platform
