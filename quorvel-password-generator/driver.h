// The program from start to exit, over the seam to the operating system.
#pragma once

#include <span>

#include "base/secret.h"
#include "platform/password_input.h"
#include "platform/platform.h"
#include "quorvel-password-generator/entry_workers.h"

namespace qpg {

// The whole run over the argument vector (the program name first). For each
// password in order it draws a fresh salt, hashes the password and writes
// its entry as one JSON line in a single write. With -jobs above 1 the
// entries are made side by side on the threads of `threads`, and each is
// written once every earlier one is (entry_workers.h). The passwords are the
// arguments after the options or, with -stdin, come from `input`: one typed
// twice at a terminal, else each line of standard input, read once the
// entry before it is written. What needs no password (the algorithm, the
// cost, the random source), and a standard input that is standard output's
// file, is checked before anything is asked or read. At the start, before
// anything is written, every argument after the program name is scrubbed
// from the process's argument memory.
// Returns the exit status: 0 when every entry was written or help or the
// version was asked for; 2 after an option error, without a password, or
// with passwords beside -stdin; 1 after a fatal diagnostic, which ends the
// run at the password that caused it.
int run(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& input,
        ThreadStarter& threads);
// As run with the standard library's threads.
int run(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& input);

// The fatal diagnostic "Out of memory", written without allocating; returns
// 1. For run, and for main when the memory runs out outside it.
int outOfMemory(platform::System& system);

}  // namespace qpg
