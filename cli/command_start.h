// How both commands begin: the argument vector viewed, the options parsed,
// and a help request or an option error answered.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "cli/flags.h"
#include "platform/platform.h"

namespace cli {

// What a command goes on with. The views refer to the arguments, which must
// outlive them; so do the parsed text values.
template <class Parsed>
struct CommandStart {
  std::string_view program;            // as the caller gave it, or the command's own name
  std::vector<std::string_view> rest;  // the arguments after the program name
  Parsed parsed;                       // `rest` parsed: parsed.rest indexes the first argument after the options
  std::optional<int> status;           // set when the command ends here: 0 after help, 2 after an option error
};

// Views the arguments, the program name falling back to `name` when the
// system passed none at all; parses the rest with `parse`; answers a help
// request with `help(program)` (status 0), and an option error with its
// message, a line feed and the help text (status 2), on standard error.
template <class Parsed>
CommandStart<Parsed> startCommand(std::span<const base::Secret> arguments, std::string_view name,
                                  Parsed (*parse)(std::span<const std::string_view>),
                                  std::string (*help)(std::string_view), platform::System& system) {
  CommandStart<Parsed> start{arguments.empty() ? name : base::view(arguments[0]), {}, {}, std::nullopt};
  if (!arguments.empty()) {
    start.rest.reserve(arguments.size() - 1);
    for (const base::Secret& argument : arguments.subspan(1)) start.rest.push_back(base::view(argument));
  }
  start.parsed = parse(start.rest);
  switch (start.parsed.outcome) {
    case ParsedFlags::Outcome::kHelp:
      system.writeError(help(start.program));
      start.status = 0;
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
