// The verifier's password, read from the terminal or standard input, never
// from the command line. One implementation per platform
// (password_input_posix.cc, password_input_windows.cc); the line rule in
// between is portable and tested everywhere.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"

namespace platform {

class PasswordSource {
 public:
  virtual ~PasswordSource() = default;

  // When standard input is a terminal: the line typed there with echo off,
  // after the prompt on standard error, echo restored on every path. Else
  // the first line of standard input. Either way without the line feed that
  // ends the line and a carriage return before that. Fails when no line
  // comes at all (the empty line is the empty password) or the input cannot
  // be read, with a message that holds nothing of the password.
  virtual base::Result<base::Secret> readPassword(std::string_view prompt) = 0;
};

// Reads chunks into the start of a buffer: how many bytes came, 0 at the
// end of the input, or the system's error.
using ChunkReader = std::function<base::Result<std::size_t>(std::span<char>)>;

// The first line of what read delivers, as described for readPassword; an
// input without a line feed is one line. Stops reading at the first line
// feed; what came after it in the same chunk is wiped with the rest.
base::Result<base::Secret> readFirstLine(const ChunkReader& read);

class NativePasswordSource final : public PasswordSource {
 public:
  base::Result<base::Secret> readPassword(std::string_view prompt) override;
};

}  // namespace platform
