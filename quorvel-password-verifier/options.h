// The verifier's command line: the options, then the one entry. Parsing
// decides; only the driver writes and exits.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/flags.h"

namespace qpv {

struct Options {
  std::string_view user;                 // when not empty, the entry must be a client entry for this user
  std::optional<std::string_view> file;  // when given, the user's client entry is found in this file
};

// The outcome, and with kRun in `firstOperand` the index of the first
// argument after the options: the entry.
using ParsedCommandLine = cli::ParsedOptions<Options>;

// Parses the arguments that follow the program name, with the generator's
// syntax: one dash or two, "=" or the next argument as the value, the last
// occurrence counting, -h and -help, -version, "--".
ParsedCommandLine parseOptions(std::span<const std::string_view> arguments);

// "Usage of PROGRAM:\n", the option list and a line on where the password
// comes from and what the exit statuses mean: printed for a help request and
// after an option error.
std::string helpText(std::string_view program);

// "Usage: PROGRAM [-user username] entry\n", "   or: PROGRAM -user username
// -file path\n" and the option list: printed when there is no entry or
// more than one, and when -file is misused.
std::string usageText(std::string_view program);

}  // namespace qpv
