#include "platform/command_line.h"

#include "base/secret.h"
#include "base/utf8.h"

namespace platform {
namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

template <class Bytes>
Bytes convert(std::u16string_view units) {
  // Encoded in place, inside room reserved up front (three bytes a unit at
  // most, and one to spare for the four that each step opens): no byte of
  // the text passes through another buffer, and the container never grows.
  Bytes out;
  out.reserve(units.size() * 3 + 1);
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t rune = units[i];
    if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      rune = 0x10000 + ((rune - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    const std::size_t length = out.size();
    out.resize(length + 4);
    out.resize(length + base::utf8::encode(rune, out.data() + length));
  }
  return out;
}

}  // namespace

std::string wtf8FromUtf16(std::u16string_view units) { return convert<std::string>(units); }

base::Secret secretWtf8FromUtf16(std::u16string_view units) { return convert<base::Secret>(units); }

std::vector<base::Secret> splitCommandLine(std::u16string_view line, std::vector<std::size_t>* starts) {
  const base::Secret converted = secretWtf8FromUtf16(line);
  const std::string_view text = base::view(converted);

  // Each argument is built here, then copied once at its exact size.
  base::Secret scratch(text.size());
  char* const argument = scratch.data();

  std::vector<base::Secret> arguments;
  std::vector<std::size_t> byteStarts;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    byteStarts.push_back(i);
    std::size_t length = 0;
    std::size_t backslashes = 0;
    bool quoted = false;
    auto flushBackslashes = [&](std::size_t count) {
      for (; count > 0; --count) argument[length++] = '\\';
      backslashes = 0;
    };
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        const bool literal = backslashes % 2 == 1;
        flushBackslashes(backslashes / 2);
        if (literal) {
          argument[length++] = '"';
        } else {
          if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
            argument[length++] = '"';
            ++i;
          }
          quoted = !quoted;
        }
        continue;
      }
      if ((c == ' ' || c == '\t') && !quoted) {
        ++i;
        break;
      }
      flushBackslashes(backslashes);
      argument[length++] = c;
    }
    flushBackslashes(backslashes);
    arguments.emplace_back(argument, argument + length);
  }

  if (starts != nullptr) {
    // Map byte offsets back to UTF-16 units, walking the line as it was converted.
    starts->clear();
    std::size_t unit = 0, byte = 0;
    for (const std::size_t target : byteStarts) {
      while (byte < target) {
        const char16_t u = line[unit];
        if (isHighSurrogate(u) && unit + 1 < line.size() && isLowSurrogate(line[unit + 1])) {
          byte += 4;
          unit += 2;
        } else {
          byte += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
          unit += 1;
        }
      }
      starts->push_back(unit);
    }
  }
  return arguments;
}

}  // namespace platform
