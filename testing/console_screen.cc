// A test-only program: runs the program named by its first argument, with
// the command line that follows that argument, and a console as standard
// output and error; then writes to its own standard
// output the exit status ("status N" and a line feed) and what the console's
// screen buffer shows, every cell row after row, as WTF-8. It must be
// started with a console of its own (CREATE_NO_WINDOW gives one without a
// window).
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/console_text.h"

int main() {
  const wchar_t* line = GetCommandLineW();
  const std::u16string_view units(reinterpret_cast<const char16_t*>(line), std::wcslen(line));
  std::vector<std::size_t> starts;
  const std::vector<base::Secret> arguments = platform::splitCommandLine(units, &starts);
  if (starts.size() < 3) return 2;
  const std::u16string path = platform::utf16FromWtf8(base::view(arguments[1]));
  const std::wstring application(path.begin(), path.end());
  std::wstring child(line + starts[2]);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inheritable, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode)) return 3;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = screen;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), child.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 4;
  }
  DWORD status = 255;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);

  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen, &info)) return 5;
  std::u16string cells(static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwSize.Y), u' ');
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(screen, reinterpret_cast<wchar_t*>(cells.data()), static_cast<DWORD>(cells.size()),
                                   COORD{0, 0}, &read)) {
    return 6;
  }
  cells.resize(read);
  const std::string shown = "status " + std::to_string(status) + "\n" + platform::wtf8FromUtf16(cells);
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr)
             ? 0
             : 7;
}
