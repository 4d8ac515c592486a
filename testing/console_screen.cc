// A test-only program: runs the program named by its first argument, with
// the command line that follows that argument, and a console as standard
// output and error; with QPG_TYPED set, the console is its standard input
// too, and each part of that text between "|" is typed there, with Enter,
// once one more prompt ending in "password: " shows. A control character
// is typed as the key that gives it (U+0003 as Ctrl+C), and a part that
// ends with Ctrl+C is typed without Enter. With QPG_CTRL_C_AFTER_SESSION
// set too, Ctrl+C is typed once more after the last part, as soon as the
// program has put the console's input mode back: its session at the prompt
// is over, and it is at work on what was typed. A program still running
// after a minute is ended with status 255. Then it writes to its own
// standard output the exit status ("status N" and a line feed), with
// QPG_TYPED whether the console's input mode is what it was before the
// program ran ("input mode restored", or "input mode M, was N", in hex,
// and a line feed), and what the console's screen buffer shows, every cell
// row after row, as WTF-8. It must be started with a console of its own
// (CREATE_NO_WINDOW gives one without a window).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "platform/console_text.h"

namespace {

// What the screen shows, every cell row after row.
std::u16string shown(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen, &info)) return u"";
  std::u16string cells(static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwSize.Y), u' ');
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(screen, reinterpret_cast<wchar_t*>(cells.data()), static_cast<DWORD>(cells.size()),
                                   COORD{0, 0}, &read)) {
    return u"";
  }
  cells.resize(read);
  return cells;
}

std::size_t prompts(HANDLE screen) {
  const std::u16string cells = shown(screen);
  std::size_t count = 0;
  for (std::size_t at = 0; (at = cells.find(u"assword: ", at)) != std::u16string::npos; ++at) ++count;
  return count;
}

// Types the text as keys, with Enter after it unless it ends with Ctrl+C:
// after Ctrl+C the program ends, and an Enter could reach its read first.
bool typeKeys(HANDLE keyboard, std::wstring_view text) {
  const bool interrupting = text.ends_with(L'\x03');
  std::vector<INPUT_RECORD> keys;
  for (const wchar_t c : std::wstring(text) + (interrupting ? L"" : L"\r")) {
    for (const BOOL down : {TRUE, FALSE}) {
      INPUT_RECORD key{};
      key.EventType = KEY_EVENT;
      key.Event.KeyEvent.bKeyDown = down;
      key.Event.KeyEvent.wRepeatCount = 1;
      key.Event.KeyEvent.uChar.UnicodeChar = c;
      if (c == L'\r') {
        key.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
      } else if (c >= 1 && c <= 26) {
        key.Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>('A' + c - 1);
        key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
      }
      keys.push_back(key);
    }
  }
  DWORD written = 0;
  return WriteConsoleInputW(keyboard, keys.data(), static_cast<DWORD>(keys.size()), &written) != 0;
}

// Types each part of `typed` at its prompt; false when a prompt does not come.
bool typeAtPrompts(HANDLE keyboard, HANDLE screen, std::wstring_view typed) {
  std::size_t part = 0;
  while (!typed.empty()) {
    const std::size_t bar = typed.find(L'|');
    const std::wstring_view text = typed.substr(0, bar);
    typed = bar == std::wstring_view::npos ? std::wstring_view() : typed.substr(bar + 1);
    ++part;
    int waited = 0;
    for (; prompts(screen) < part; Sleep(20)) {
      if (++waited > 1500) return false;
    }
    if (!typeKeys(keyboard, text)) return false;
  }
  return true;
}

// Types Ctrl+C once the console's input mode is `mode` again; false when it
// does not come back.
bool interruptAfterSession(HANDLE keyboard, DWORD mode) {
  DWORD now = 0;
  for (int waited = 0; !GetConsoleMode(keyboard, &now) || now != mode; Sleep(20)) {
    if (++waited > 1500) return false;
  }
  return typeKeys(keyboard, L"\x03");
}

// Keeps this program running when a Ctrl+C typed at its console ends the
// program it runs. A handler, not the ignoring of Ctrl+C, which that
// program would inherit.
BOOL WINAPI outlast(DWORD) { return TRUE; }

std::string hex(DWORD value) {
  char text[16];
  snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
  return text;
}

}  // namespace

int main() {
  SetConsoleCtrlHandler(outlast, TRUE);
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
  wchar_t typed[256];
  const DWORD typedLength = GetEnvironmentVariableW(L"QPG_TYPED", typed, 256);
  HANDLE keyboard = INVALID_HANDLE_VALUE;
  if (typedLength > 0 && typedLength < 256) {
    keyboard = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);
    if (keyboard == INVALID_HANDLE_VALUE) return 8;
    startup.hStdInput = keyboard;
  }
  DWORD inputMode = 0;
  if (keyboard != INVALID_HANDLE_VALUE && !GetConsoleMode(keyboard, &inputMode)) return 9;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), child.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 4;
  }
  if (keyboard != INVALID_HANDLE_VALUE && !typeAtPrompts(keyboard, screen, {typed, typedLength})) {
    TerminateProcess(process.hProcess, 255);
  }
  if (keyboard != INVALID_HANDLE_VALUE && GetEnvironmentVariableW(L"QPG_CTRL_C_AFTER_SESSION", nullptr, 0) > 0 &&
      !interruptAfterSession(keyboard, inputMode)) {
    TerminateProcess(process.hProcess, 255);
  }
  // A program that waits on for more than a minute (on input that never
  // comes, say) is ended, with status 255.
  DWORD status = 255;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &status);
  } else {
    TerminateProcess(process.hProcess, 255);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);

  std::string text = "status " + std::to_string(status) + "\n";
  if (keyboard != INVALID_HANDLE_VALUE) {
    DWORD left = 0;
    if (!GetConsoleMode(keyboard, &left)) return 9;
    text += left == inputMode ? "input mode restored\n" : "input mode " + hex(left) + ", was " + hex(inputMode) + "\n";
  }
  const std::u16string cells = shown(screen);
  if (cells.empty()) return 5;
  text += platform::wtf8FromUtf16(cells);
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
             ? 0
             : 7;
}
