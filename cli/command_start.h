// How both commands begin: the argument vector viewed, the options parsed,
// the original arguments scrubbed, and a help request, a version request or
// an option error answered.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "cli/flags.h"
#include "cli/version.h"
#include "platform/platform.h"

namespace cli {

// What a command goes on with. The views refer to the arguments, which must
// outlive them; so do the parsed text values.
template <class Parsed>
struct CommandStart {
  std::string_view program;                 // as the caller gave it, or the command's own name
  std::vector<std::string_view> arguments;  // the arguments after the program name
  Parsed parsed;                            // `arguments` parsed
  std::optional<int> status;                // set when the command ends here

  // The arguments after the options.
  std::span<const std::string_view> operands() const { return std::span(arguments).subspan(parsed.firstOperand); }
};

// First scrubs every argument after the program name from the process's
// argument memory, before anything is allocated or written on any path: any
// of them may be a password, and the command works on the copies in
// `arguments`. Then views the arguments and parses those after the program
// name with `parse`. The program name is `name` when the system passed none
// at all. Answers, and sets the status:
// - a help request with `help(program)` on standard error, status 0;
// - a version request with versionLine(name) on standard output, status 0,
//   or when that cannot be written with `fail(system, message)`'s status;
// - an option error with its message, a line feed and the help text on
//   standard error, status 2.
template <class Parsed>
CommandStart<Parsed> startCommand(std::span<const base::Secret> arguments, std::string_view name,
                                  Parsed (*parse)(std::span<const std::string_view>),
                                  std::string (*help)(std::string_view),
                                  int (*fail)(platform::System&, std::string_view), platform::System& system) {
  system.scrubArguments(1);
  CommandStart<Parsed> start{arguments.empty() ? name : base::view(arguments[0]), {}, {}, std::nullopt};
  if (!arguments.empty()) {
    start.arguments.reserve(arguments.size() - 1);
    for (const base::Secret& argument : arguments.subspan(1)) start.arguments.push_back(base::view(argument));
  }
  start.parsed = parse(start.arguments);
  switch (start.parsed.outcome) {
    case ParsedFlags::Outcome::kHelp:
      system.writeError(help(start.program));
      start.status = 0;
      break;
    case ParsedFlags::Outcome::kVersion:
      if (base::Status written = system.writeOutput(versionLine(name)); written.ok()) {
        start.status = 0;
      } else {
        start.status = fail(system, "Couldn't write the version: " + written.error().message);
      }
      break;
    case ParsedFlags::Outcome::kError:
      system.writeError(start.parsed.error + "\n" + help(start.program));
      start.status = 2;
      break;
    case ParsedFlags::Outcome::kRun: break;
  }
  return start;
}

}  // namespace cli
