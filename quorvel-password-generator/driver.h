// The program from start to exit, over the seam to the operating system.
#pragma once

#include <span>

#include "base/secret.h"
#include "platform/password_input.h"
#include "platform/platform.h"

namespace qpg {

// Parses the argument vector (the program name first), then for each
// password in order draws a fresh salt, hashes it with the chosen algorithm
// and writes its entry as one JSON line, each in a single write. The
// passwords are the arguments after the options or, with -stdin, come from
// `input`: one typed twice at a terminal, else each line of standard input,
// read only once the entry before it is written; what needs no password
// (the algorithm's name, the bcrypt cost, the random source), and standard
// input that is standard output's file, is refused before anything is
// asked or read. Returns the exit status: 0
// when every entry was written or help was asked for, 2 after an option
// error, with no password, or with passwords on the command line beside
// -stdin, 1 after a fatal diagnostic, which ends the run at the password
// that caused it.
int run(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& input);

// The fatal diagnostic "Out of memory", written without allocating; returns
// 1. For run, and for main when the memory runs out outside it.
int outOfMemory(platform::System& system);

}  // namespace qpg
