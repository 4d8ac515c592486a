// The verifier from start to exit, over the seam to the operating system.
#pragma once

#include <span>

#include "base/secret.h"
#include "platform/password_input.h"
#include "platform/platform.h"

namespace qpv {

// Parses the argument vector (the program name first), decodes the one
// entry, reads the password from `passwords` and says on standard error
// whether it matches; standard output stays empty. Returns the exit status:
// 0 when the password matches, 1 when it does not (or the client entry is
// for another user than -user names), 2 after an option error, without one
// entry, or when the entry cannot be decoded or checked or the password
// cannot be read.
// Once the options are read, the entry argument (it may be the password
// itself) and any after it are scrubbed from the process's argument memory. Running out of memory
// anywhere is "Out of memory" and status 2.
int run(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& passwords);

// "Out of memory" on standard error, without allocating; returns 2. For
// main, when the memory runs out before run can start.
int outOfMemory(platform::System& system);

}  // namespace qpv
