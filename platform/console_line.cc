#include "platform/console_line.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/password_input.h"

namespace platform {
namespace {

// UTF-16 units asked for by one read; a longer line comes in several.
constexpr std::size_t kChunk = 256;

// Ctrl+Z at the start of a line: Windows' end of input.
constexpr char16_t kEndOfInput = u'\x1a';

using Units = std::vector<char16_t, base::WipingAllocator<char16_t>>;

}  // namespace

base::Result<base::Secret> readConsoleLine(ConsoleInput& input) {
  // The units up to the line feed, no more than a line can hold.
  Units units;
  Units chunk(kChunk);
  bool ended = false;
  bool tooLong = false;
  while (!ended) {
    const base::Result<ConsoleRead> read = input.read(chunk);
    if (!read.ok()) return read.error();
    // A Ctrl+C, not the end of the input: the handler ends the process.
    if (read.value().aborted) {
      input.awaitControlHandler();
      continue;
    }
    const std::size_t got = std::min(read.value().units, chunk.size());
    if (got == 0) break;
    for (std::size_t i = 0; i < got && !ended; ++i) {
      if (chunk[i] == u'\n') {
        ended = true;
      } else if (units.size() <= kMaxLineLength) {
        units.push_back(chunk[i]);
      } else {
        tooLong = true;
      }
    }
  }
  // Nothing came at all, or Ctrl+Z began the line.
  const bool endOfInput = units.empty() ? !ended : units.front() == kEndOfInput;
  if (endOfInput) return base::Error{std::string(kEndOfTypedInput)};
  if (ended && !units.empty() && units.back() == u'\r') units.pop_back();

  base::Secret line = secretWtf8FromUtf16({units.data(), units.size()});
  if (tooLong || line.size() > kMaxLineLength) return lineTooLong(kTypedLine);
  if (base::Status encoded = checkLineEncoding(base::view(line), kTypedLine); !encoded.ok()) return encoded.error();
  return line;
}

}  // namespace platform
