#include "platform/password_input.h"

#include <algorithm>
#include <string>

namespace platform {
namespace {

// How much one read asks for at most: a file's reader reads ahead this far
// and seeks back.
constexpr std::size_t kChunk = 4096;

// The longest run of bytes without a line feed that can still end up as a
// line that is short enough: kMaxLineLength bytes and a carriage return.
constexpr std::size_t kMostWithoutFeed = kMaxLineLength + 1;

// What an editor may put at the start of a text file, and how the message
// shows it.
struct ByteOrderMark {
  std::string_view bytes;
  std::string_view shown;
};
constexpr ByteOrderMark kByteOrderMarks[] = {
    {"\xef\xbb\xbf", "EF BB BF"},  // UTF-8
    {"\xff\xfe", "FF FE"},         // UTF-16, little-endian
    {"\xfe\xff", "FE FF"},         // UTF-16, big-endian
};

}  // namespace

base::Error lineTooLong(std::size_t number) {
  const std::string limit = std::to_string(kMaxLineLength) + " bytes";
  if (number == kTypedLine) return base::Error{"the typed password is longer than " + limit};
  return base::Error{"line " + std::to_string(number) + " is longer than " + limit};
}

base::Status checkLineEncoding(std::string_view line, std::size_t number) {
  if (number == 1 || number == kTypedLine) {
    for (const ByteOrderMark& mark : kByteOrderMarks) {
      if (!line.starts_with(mark.bytes)) continue;
      const std::string shown = " (" + std::string(mark.shown) + ")";
      if (number == kTypedLine) {
        return base::Error{"the typed password begins with the bytes of a byte order mark" + shown +
                           ": type it without them"};
      }
      return base::Error{"line 1 begins with a byte order mark" + shown + ": save the file as UTF-8 without it"};
    }
  }
  if (line.find('\0') != std::string_view::npos) {
    if (number == kTypedLine) return base::Error{"the typed password holds a NUL byte, which a password cannot hold"};
    return base::Error{"line " + std::to_string(number) + " holds a NUL byte (a UTF-16 file? save it as UTF-8)"};
  }
  return {};
}

base::Result<std::optional<Line>> readLineFrom(const ChunkReader& read, std::size_t number) {
  Line line;
  base::Secret& text = line.text;
  bool any = false;
  bool ended = false;  // by a line feed
  for (;;) {
    const std::size_t have = text.size();
    // Never past what decides: the longest line and its line feed, and one
    // byte more only after a carriage return there.
    const std::size_t ask = std::min(kChunk, kMostWithoutFeed + (have == kMostWithoutFeed ? 1 : 0) - have);
    text.resize(have + ask);
    const base::Result<std::size_t> got = read(std::span<char>(text.data() + have, ask));
    if (!got.ok()) return got.error();
    const std::size_t count = std::min(got.value(), ask);
    const auto begin = text.begin() + static_cast<std::ptrdiff_t>(have);
    const auto end = begin + static_cast<std::ptrdiff_t>(count);
    if (count == 0) {
      text.resize(have);
      break;
    }
    any = true;
    if (const auto feed = std::find(begin, end, '\n'); feed != end) {
      // What came after the line feed is not this line's: wiped, and left for the caller to give back.
      line.readPast = static_cast<std::size_t>(end - feed - 1);
      base::secureWipe(&*feed, static_cast<std::size_t>(end - feed));
      text.resize(static_cast<std::size_t>(feed - text.begin()));
      ended = true;
      break;
    }
    text.resize(have + count);
    if (text.size() > kMostWithoutFeed || (text.size() == kMostWithoutFeed && text.back() != '\r')) {
      return lineTooLong(number);
    }
  }
  if (!any) return std::optional<Line>();
  if (ended && !text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > kMaxLineLength) return lineTooLong(number);
  if (base::Status encoded = checkLineEncoding(base::view(text), number); !encoded.ok()) return encoded.error();
  return std::optional<Line>(std::move(line));
}

namespace {

base::Result<base::Secret> readOneLine(const ChunkReader& read, std::size_t number, std::string_view ifNothing) {
  base::Result<std::optional<Line>> line = readLineFrom(read, number);
  if (!line.ok()) return line.error();
  if (!line.value()) return base::Error{std::string(ifNothing)};
  return std::move(line.value()->text);
}

}  // namespace

base::Result<base::Secret> readFirstLine(const ChunkReader& read, std::string_view ifNothing) {
  return readOneLine(read, 1, ifNothing);
}

base::Result<base::Secret> readTypedLine(const ChunkReader& read) {
  return readOneLine(read, kTypedLine, kEndOfTypedInput);
}

base::Result<std::optional<base::Secret>> readLineGivingBack(const ChunkReader& read, std::size_t& linesRead,
                                                             const SeekBack& seekBack) {
  base::Result<std::optional<Line>> line = readLineFrom(read, linesRead + 1);
  if (!line.ok()) return line.error();
  if (!line.value()) return std::optional<base::Secret>();
  if (const std::size_t past = line.value()->readPast; past != 0) {
    if (base::Status back = seekBack(past); !back.ok()) return back.error();
  }
  ++linesRead;
  return std::optional<base::Secret>(std::move(line.value()->text));
}

base::Result<base::Secret> NativePasswordSource::readPassword(std::string_view prompt) {
  const base::Result<bool> terminal = atTerminal();
  if (!terminal.ok()) return terminal.error();
  if (terminal.value()) {
    base::Result<std::vector<base::Secret>> typed = readTyped({&prompt, 1});
    if (!typed.ok()) return typed.error();
    return std::move(typed.value().front());
  }
  base::Result<std::optional<base::Secret>> line = readLine();
  if (!line.ok()) return line.error();
  if (!line.value()) return base::Error{"standard input is empty"};
  return std::move(*line.value());
}

}  // namespace platform
