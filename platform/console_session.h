// One typed-password session for both systems, as readpassphrase(3) asks:
// echo off once, then each prompt, its answer and the line feed that was
// not echoed; the console back as it was first on every way out; asked
// again from the prompt it was at when a stop cut it short. Over the few
// calls a console makes, so that a test can play one; the real ones are in
// password_input_posix.cc (the terminal) and password_input_windows.cc.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret.h"

namespace platform {

// The calls of a session.
class Console {
 public:
  virtual ~Console() = default;

  // Discards the type-ahead and turns echo off, with the modes a line is
  // read by; the handlers of the session in place. A failure leaves
  // everything as it was.
  virtual base::Status quiet() = 0;

  // Everything as it was before quiet(); a signal held off meanwhile acts
  // now. Fails with the system's words.
  // REQUIRES: quiet() succeeded
  virtual base::Status restore() = 0;

  // Writes ASCII text where the answer is typed.
  virtual base::Status write(std::string_view text) = 0;

  // One typed line without its line end. Fails with kEndOfTypedInput, with
  // the read's failures, or with any text when a signal or a stop cut the
  // read short.
  virtual base::Result<base::Secret> readLine() = 0;

  // After quiet() failed or after restore(): whether a signal or a stop cut
  // the session short and left the process running, so that it asks again.
  virtual bool cutShort() = 0;
};

// PasswordSource::readTyped at this console; the restore's failure comes
// before any other outcome.
base::Result<std::vector<base::Secret>> readTypedAt(Console& console, std::span<const std::string_view> prompts);

}  // namespace platform
