// The command line: the options, then the passwords. Parsing decides; only
// the driver writes and exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/flags.h"

namespace qpg {

// The most entries -jobs makes at once.
inline constexpr std::int64_t kMaxJobs = 1024;

struct Options {
  std::string_view user;             // when not empty, entries are wrapped in client entries
  std::string_view hash = "pbkdf2";  // the algorithm name, compared ignoring case
  std::int64_t iterations = 4096;
  std::int64_t cost = 10;
  std::int64_t key = 32;           // key length in bytes
  std::int64_t salt = 8;           // salt buffer length in bytes
  std::int64_t jobs = 1;           // entries made at once; 0 for one per processor
  bool fromStandardInput = false;  // -stdin: the passwords are the lines of standard input
};

// The outcome, and with kRun in `firstOperand` the index of the first
// password; the arguments after it are passwords too.
using ParsedCommandLine = cli::ParsedOptions<Options>;

// Parses the arguments that follow the program name. The text values of the
// result refer to the arguments, which must outlive it. The last occurrence
// of an option counts; -h and -help (with one dash or two) ask for help at
// once, and -version for the version; "--" ends the options; so does an argument that is shorter than two
// bytes or does not begin with a dash, which is the first password.
ParsedCommandLine parseOptions(std::span<const std::string_view> arguments);

// "Usage of PROGRAM:\n" and the option list: printed for a help request and
// after an option error.
std::string helpText(std::string_view program);

// "Usage: PROGRAM [option...] password...\n" and the option list: printed
// when no password is given.
std::string usageText(std::string_view program);

}  // namespace qpg
