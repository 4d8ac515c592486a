// A test-only program: scrubs its own arguments through the seam, then shows
// what every copy of its command line inside the process holds afterwards,
// each over the length it had before. Its first argument, as the program
// splits the line, is the index of the first argument to scrub.
//
// Output, one line each, a NUL shown as '~': "GetCommandLineA: ...",
// "GetCommandLineW: ...", "_acmdln: ...", "_wcmdln: ..." (the wide ones as
// UTF-8), "__argv[i]: ..." and "__wargv[i]: ...", or "<name>: none" for a
// copy or vector that the C runtime does not have.
//
// With QPG_TEST_SCRUB_NO_MEMORY set, every allocation fails during the scrub.
#include <process.h>  // _acmdln, _wcmdln
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/command_line.h"
#include "platform/native_system.h"

namespace {

// Set while the scrub runs without memory: every allocation fails.
bool refuseAllocations = false;

}  // namespace

// Out of line: inlined, g++ 14 sees the free of a block that came from
// operator new and warns of a mismatched pair (-Wmismatched-new-delete).
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (refuseAllocations) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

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

// A copy of the command line, taken with its length before the scrub.
struct Copy {
  std::string name;
  const char* narrow = nullptr;
  const wchar_t* wide = nullptr;
  std::size_t length = 0;
};

Copy narrowCopy(std::string name, const char* text) {
  return {std::move(name), text, nullptr, text == nullptr ? 0 : std::strlen(text)};
}

Copy wideCopy(std::string name, const wchar_t* text) {
  return {std::move(name), nullptr, text, text == nullptr ? 0 : std::wcslen(text)};
}

std::string line(const Copy& copy) {
  if (copy.narrow != nullptr) return copy.name + ": " + shown(std::string(copy.narrow, copy.length)) + "\n";
  if (copy.wide != nullptr) return copy.name + ": " + shownWide(copy.wide, copy.length) + "\n";
  return copy.name + ": none\n";
}

}  // namespace

int main(int argc, char** argv) {
  platform::NativeSystem system(argc, argv);
  const std::size_t first = std::stoul(std::string(base::view(system.arguments()[1])));

  std::vector<Copy> copies = {narrowCopy("GetCommandLineA", GetCommandLineA()),
                              wideCopy("GetCommandLineW", GetCommandLineW()), narrowCopy("_acmdln", _acmdln),
                              wideCopy("_wcmdln", _wcmdln)};
  if (__argv == nullptr) copies.push_back(narrowCopy("__argv", nullptr));
  for (int i = 0; __argv != nullptr && i < __argc; ++i) {
    copies.push_back(narrowCopy("__argv[" + std::to_string(i) + "]", __argv[i]));
  }
  if (__wargv == nullptr) copies.push_back(wideCopy("__wargv", nullptr));
  for (int i = 0; __wargv != nullptr && i < __argc; ++i) {
    copies.push_back(wideCopy("__wargv[" + std::to_string(i) + "]", __wargv[i]));
  }

  refuseAllocations = std::getenv("QPG_TEST_SCRUB_NO_MEMORY") != nullptr;
  system.scrubArguments(first);
  refuseAllocations = false;

  std::string report;
  for (const Copy& copy : copies) report += line(copy);
  return system.writeOutput(report).ok() ? 0 : 1;
}
