// The line typed at a Windows console in line mode: UTF-16 units up to CR
// LF, Ctrl+Z as the end of input, Ctrl+C left to the control handler.
// Portable, so that it is tested everywhere; the console's reads are in
// password_input_windows.cc.
#pragma once

#include <cstddef>
#include <span>

#include "base/result.h"
#include "base/secret.h"

namespace platform {

// What one read of the typed line gave.
struct ConsoleRead {
  std::size_t units = 0;  // UTF-16 units that came
  bool aborted = false;   // Ctrl+C or Ctrl+Break cut the read short; then no unit came
};

// The reads of a Windows console.
class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;

  // At most units.size() UTF-16 units of the typed line, which ends with
  // CR LF, into the start of `units`.
  virtual base::Result<ConsoleRead> read(std::span<char16_t> units) = 0;

  // After an aborted read: waits for the control handler, which ends the
  // process. Returns when none came in a while, as when the process ignores
  // Ctrl+C, and the read goes on.
  virtual void awaitControlHandler() = 0;
};

// One line typed at `input`, in WTF-8 without its CR LF. A line that begins
// with Ctrl+Z (U+001A), Windows' end of input, fails with kEndOfTypedInput,
// as does a read that gives nothing; so do the failures of lineTooLong and
// checkLineEncoding for kTypedLine, and the read's own.
base::Result<base::Secret> readConsoleLine(ConsoleInput& input);

}  // namespace platform
