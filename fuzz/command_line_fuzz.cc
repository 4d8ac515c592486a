// The Windows command line on arbitrary UTF-16 units (the fuzzer's bytes in
// pairs). Splitting never fails and its starts point at the arguments; the
// WTF-8 form decodes back to the same units; and a list of arguments (the
// units split at each U+0000), quoted by the inverse rules, splits back into
// that same list.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/command_line.h"
#include "testing/command_line_quoting.h"

namespace {

// WTF-8 back to UTF-16, written apart from the program's conversion.
std::u16string utf16FromWtf8(const std::string& bytes) {
  std::u16string units;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    FUZZ_CHECK(i + static_cast<std::size_t>(length) <= bytes.size());
    char32_t rune = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      FUZZ_CHECK((c & 0xC0) == 0x80);
      rune = (rune << 6) | (c & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    if (rune >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((rune - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((rune - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(rune));
    }
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

  FUZZ_CHECK(utf16FromWtf8(platform::wtf8FromUtf16(units)) == units);

  std::vector<std::size_t> starts;
  const std::vector<base::Secret> split = platform::splitCommandLine(units, &starts);
  FUZZ_CHECK(starts.size() == split.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    FUZZ_CHECK(starts[i] < units.size());
    FUZZ_CHECK(units[starts[i]] != u' ' && units[starts[i]] != u'\t');
    FUZZ_CHECK(i == 0 || starts[i] > starts[i - 1]);
  }

  std::vector<std::u16string> arguments{u"program"};
  std::u16string current;
  for (const char16_t unit : units) {
    if (unit == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(unit);
    }
  }
  arguments.push_back(current);
  const std::vector<base::Secret> again = platform::splitCommandLine(test::joinCommandLine(arguments));
  FUZZ_CHECK(again.size() == arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i)
    FUZZ_CHECK(base::view(again[i]) == platform::wtf8FromUtf16(arguments[i]));
  return 0;
}
