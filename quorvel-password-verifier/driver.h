// The verifier from start to exit, over the seam to the operating system.
#pragma once

#include <span>

#include "base/secret.h"
#include "platform/password_input.h"
#include "platform/platform.h"

namespace qpv {

// The whole run over the argument vector (the program name first): decodes
// the one entry, reads the password from `passwords` and says on standard
// error whether it matches. At the start, before anything is written, every
// argument after the program name (the entry may be the password itself)
// is scrubbed from the process's argument memory. Returns the exit status: 0 for a match, or
// after help or -version; 1 for a mismatch, or a client entry for another
// user than -user names; 2 for any error, "Out of memory" among them.
int run(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& passwords);

// "Out of memory" on standard error, without allocating; returns 2. For
// main, when the memory runs out before run can start.
int outOfMemory(platform::System& system);

}  // namespace qpv
