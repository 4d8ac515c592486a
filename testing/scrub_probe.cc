// A test-only program: scrubs its own arguments through the seam, then shows
// what every copy of its command line inside the process holds afterwards,
// each over the length it had before. Its first argument is the index of
// the first argument to scrub.
//
// Output, one line each, a NUL shown as '~': "GetCommandLineA: ...",
// "GetCommandLineW: ..." (as UTF-8), "__argv[i]: ..." and "__wargv[i]: ...",
// or "__argv: none" / "__wargv: none" when the C runtime has no such vector.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/native_system.h"

namespace {

std::string shown(std::string text) {
  for (char& c : text) {
    if (c == '\0') c = '~';
  }
  return text;
}

std::string shownWide(const wchar_t* text, std::size_t length) {
  return shown(platform::wtf8FromUtf16({reinterpret_cast<const char16_t*>(text), length}));
}

}  // namespace

int main(int argc, char** argv) {
  platform::NativeSystem system(argc, argv);
  const std::size_t first = std::strtoul(argv[1], nullptr, 10);

  const char* ansi = GetCommandLineA();
  const std::size_t ansiLength = std::strlen(ansi);
  const wchar_t* wide = GetCommandLineW();
  const std::size_t wideLength = std::wcslen(wide);
  std::vector<std::size_t> narrowLengths, wideLengths;
  for (int i = 0; i < __argc; ++i) {
    if (__argv != nullptr) narrowLengths.push_back(std::strlen(__argv[i]));
    if (__wargv != nullptr) wideLengths.push_back(std::wcslen(__wargv[i]));
  }

  system.scrubArguments(first);

  std::string report = "GetCommandLineA: " + shown(std::string(ansi, ansiLength)) + "\n";
  report += "GetCommandLineW: " + shownWide(wide, wideLength) + "\n";
  if (__argv == nullptr) report += "__argv: none\n";
  for (std::size_t i = 0; i < narrowLengths.size(); ++i) {
    report += "__argv[" + std::to_string(i) + "]: " + shown(std::string(__argv[i], narrowLengths[i])) + "\n";
  }
  if (__wargv == nullptr) report += "__wargv: none\n";
  for (std::size_t i = 0; i < wideLengths.size(); ++i) {
    report += "__wargv[" + std::to_string(i) + "]: " + shownWide(__wargv[i], wideLengths[i]) + "\n";
  }
  return system.writeOutput(report).ok() ? 0 : 1;
}
