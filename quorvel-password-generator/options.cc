#include "quorvel-password-generator/options.h"

#include <array>

#include "cli/flags.h"

namespace qpg {
namespace {

// The six options, bound to the fields of `options`.
std::array<cli::Flag, 6> flagsOf(Options& options) {
  return {{
      {"cost", "`cost` (bcrypt)", &options.cost},
      {"hash", "hashing `algorithm`", &options.hash},
      {"iterations", "`number` of iterations (pbkdf2)", &options.iterations},
      {"key", "key `length` (pbkdf2)", &options.key},
      {"salt", "salt `length` (pbkdf2)", &options.salt},
      {"user", "generate entry for given `username`", &options.user},
  }};
}

// The defaults are those of a fresh Options, never values from a command line.
std::string optionList() {
  Options defaults;
  return cli::flagList(flagsOf(defaults));
}

}  // namespace

ParsedCommandLine parseOptions(std::span<const std::string_view> arguments) {
  ParsedCommandLine parsed;
  const cli::ParsedFlags flags = cli::parseFlags(flagsOf(parsed.options), arguments);
  switch (flags.outcome) {
    case cli::ParsedFlags::Outcome::kRun: parsed.passwords = flags.rest; break;
    case cli::ParsedFlags::Outcome::kHelp: parsed.outcome = ParsedCommandLine::Outcome::kHelp; break;
    case cli::ParsedFlags::Outcome::kError:
      parsed.outcome = ParsedCommandLine::Outcome::kError;
      parsed.error = flags.error;
      break;
  }
  return parsed;
}

std::string helpText(std::string_view program) { return "Usage of " + std::string(program) + ":\n" + optionList(); }

std::string usageText(std::string_view program) {
  return "Usage: " + std::string(program) + " [option...] password...\n" + optionList();
}

}  // namespace qpg
