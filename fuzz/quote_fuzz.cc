// %q on arbitrary bytes: one double-quoted string without a raw control
// byte, whose escapes decode back to exactly the input.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "cli/quote.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_reference.h"

namespace {

using reference::isValidUtf8;

unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  FUZZ_CHECK(c >= 'a' && c <= 'f');  // lowercase only
  return static_cast<unsigned>(c - 'a' + 10);
}

// Moves i past the digits it reads, so the caller resumes after the escape. "e9" gives 14 * 16 + 9
// = 233, and eight digits still fit a 32-bit unsigned.
unsigned readHex(std::string_view text, std::size_t& i, int digits) {
  FUZZ_CHECK(i + static_cast<std::size_t>(digits) <= text.size());
  unsigned value = 0;
  for (int d = 0; d < digits; ++d) value = value * 16 + hexValue(text[i++]);
  return value;
}

std::string unquote(std::string_view text) {
  // The size test keeps a lone quote from serving as both the opening and the closing one.
  FUZZ_CHECK(text.size() >= 2 && text.front() == '"' && text.back() == '"');
  text = text.substr(1, text.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i++];
    FUZZ_CHECK(c != '"');
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // Fails when a backslash is the last character before the closing quote, as it then escapes
    // nothing.
    FUZZ_CHECK(i < text.size());
    const char e = text[i++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case 'x': out.push_back(static_cast<char>(readHex(text, i, 2))); break;
      case 'u': base::utf8::append(out, readHex(text, i, 4)); break;
      case 'U': base::utf8::append(out, readHex(text, i, 8)); break;
      // A string literal is never null, so its negation is false and the check always fails,
      // printing the text.
      default: FUZZ_CHECK(!"unknown escape");
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string quoted = cli::quote(bytes);
  for (const char c : quoted) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass here and are left to the UTF-8 check below.
    FUZZ_CHECK(b >= 0x20 && b != 0x7F);
  }
  FUZZ_CHECK(isValidUtf8(quoted));
  FUZZ_CHECK(unquote(quoted) == bytes);
  return 0;
}
