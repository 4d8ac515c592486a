// Passwords typed at a Windows console: the session's rules, apart from the
// few console calls it makes, so that a test can play the console.
// Portable, so that they are tested everywhere; the real console is in
// password_input_windows.cc.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret.h"

namespace platform {

// What one read of the typed line gave.
struct ConsoleRead {
  std::size_t units = 0;  // UTF-16 units that came
  bool aborted = false;   // Ctrl+C or Ctrl+Break cut the read short; then no unit came
};

// The console calls of a session.
class Console {
 public:
  virtual ~Console() = default;

  // Discards the type-ahead, puts the control handler in place and sets
  // line mode and processed input with echo off. The handler, run for
  // Ctrl+C, Ctrl+Break or a closed console, puts the mode back and ends the
  // process with STATUS_CONTROL_C_EXIT. A failure leaves the mode and the
  // handlers as they were.
  virtual base::Status quiet() = 0;

  // The mode as it was before quiet(), then the handler out. Fails with
  // "SetConsoleMode CONIN$: " and the system's text.
  // REQUIRES: quiet() succeeded
  virtual base::Status restore() = 0;

  // Writes ASCII text on the console's screen.
  virtual void write(std::string_view text) = 0;

  // At most units.size() UTF-16 units of the typed line, which ends with
  // CR LF, into the start of `units`.
  virtual base::Result<ConsoleRead> read(std::span<char16_t> units) = 0;

  // After an aborted read: waits for the control handler, which ends the
  // process. Returns when none came in a while, as when the process ignores
  // Ctrl+C, and the read goes on.
  virtual void awaitControlHandler() = 0;
};

// PasswordSource::readTyped at this console. A typed line that begins with
// Ctrl+Z (U+001A), Windows' end of input, fails with kEndOfTypedInput, as
// does a read that gives nothing; the restore's failure comes before any
// other outcome.
base::Result<std::vector<base::Secret>> readTypedAt(Console& console, std::span<const std::string_view> prompts);

}  // namespace platform
