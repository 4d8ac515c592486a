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

// Copies the argument that begins at text[i] into `out` by the splitting
// rules and returns its length; `i` goes on past the blank that ended it.
std::size_t takeArgument(std::string_view text, std::size_t& i, char* out) {
  std::size_t length = 0;
  std::size_t backslashes = 0;
  bool quoted = false;
  auto flushBackslashes = [&](std::size_t count) {
    for (; count > 0; --count) out[length++] = '\\';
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
        out[length++] = '"';
      } else {
        if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          out[length++] = '"';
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
    out[length++] = c;
  }
  flushBackslashes(backslashes);
  return length;
}

// Where the given byte offsets (in ascending order) of the line's WTF-8 form
// lie in the line itself, in UTF-16 units: the line walked as it was
// converted.
std::vector<std::size_t> unitOffsets(std::u16string_view line, const std::vector<std::size_t>& byteOffsets) {
  std::vector<std::size_t> units;
  std::size_t unit = 0, byte = 0;
  for (const std::size_t target : byteOffsets) {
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
    units.push_back(unit);
  }
  return units;
}

}  // namespace

std::string wtf8FromUtf16(std::u16string_view units) { return convert<std::string>(units); }

base::Secret secretWtf8FromUtf16(std::u16string_view units) { return convert<base::Secret>(units); }

std::vector<base::Secret> splitCommandLine(std::u16string_view line, std::vector<std::size_t>* starts) {
  const base::Secret converted = secretWtf8FromUtf16(line);
  const std::string_view text = base::view(converted);

  // Each argument is built here, then copied once at its exact size.
  base::Secret scratch(text.size());
  std::vector<base::Secret> arguments;
  std::vector<std::size_t> byteStarts;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    byteStarts.push_back(i);
    const std::size_t length = takeArgument(text, i, scratch.data());
    arguments.emplace_back(scratch.data(), scratch.data() + length);
  }
  if (starts != nullptr) *starts = unitOffsets(line, byteStarts);
  return arguments;
}

}  // namespace platform
