#include "platform/console_session.h"

#include <algorithm>
#include <string>

#include "platform/command_line.h"
#include "platform/password_input.h"

namespace platform {
namespace {

// UTF-16 units asked for by one read; a longer line comes in several.
constexpr std::size_t kChunk = 256;

// Ctrl+Z at the start of a line: Windows' end of input.
constexpr char16_t kEndOfInput = u'\x1a';

using Units = std::vector<char16_t, base::WipingAllocator<char16_t>>;

// One line typed in line mode, without its CR LF.
base::Result<base::Secret> readLine(Console& console) {
  // The units up to the line feed, no more than a line can hold.
  Units units;
  Units chunk(kChunk);
  bool ended = false;
  bool tooLong = false;
  while (!ended) {
    const base::Result<ConsoleRead> read = console.read(chunk);
    if (!read.ok()) return read.error();
    // A Ctrl+C, not the end of the input: the handler ends the process.
    if (read.value().aborted) {
      console.awaitControlHandler();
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

// Echo off at the console and the control handler in place, from its
// construction to end(), which its destructor calls on any way out.
class QuietConsole {
 public:
  explicit QuietConsole(Console& console) : console_(console), quieting_(console.quiet()) {}

  ~QuietConsole() { (void)end(); }

  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

  // Whether echo went off.
  const base::Status& quieting() const { return quieting_; }

  // Writes the prompt, and owes the line feed after the answer.
  void prompt(std::string_view text) {
    console_.write(text);
    lineFeedOwed_ = true;
  }

  // One typed line, for the prompt just written.
  base::Result<base::Secret> answer() {
    base::Result<base::Secret> line = readLine(console_);
    writeLineFeed();
    return line;
  }

  // The line feed still owed, then the console as it was. A failure to put
  // it back is the outcome.
  base::Status end() {
    if (ended_) return restoring_;
    ended_ = true;
    writeLineFeed();
    if (quieting_.ok()) restoring_ = console_.restore();
    return restoring_;
  }

 private:
  void writeLineFeed() {
    if (!lineFeedOwed_) return;
    lineFeedOwed_ = false;
    console_.write("\n");
  }

  Console& console_;
  base::Status quieting_;
  base::Status restoring_;
  bool lineFeedOwed_ = false;
  bool ended_ = false;
};

}  // namespace

base::Result<std::vector<base::Secret>> readTypedAt(Console& console, std::span<const std::string_view> prompts) {
  std::vector<base::Secret> answers;
  QuietConsole session(console);
  if (!session.quieting().ok()) return session.quieting().error();
  base::Status outcome;
  for (const std::string_view prompt : prompts) {
    session.prompt(prompt);
    base::Result<base::Secret> line = session.answer();
    if (!line.ok()) {
      outcome = line.error();
      break;
    }
    answers.push_back(std::move(line.value()));
    if (answers.back().empty()) break;
  }
  if (base::Status restored = session.end(); !restored.ok()) return restored.error();
  if (!outcome.ok()) return outcome.error();
  return answers;
}

}  // namespace platform
