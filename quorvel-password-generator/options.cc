#include "quorvel-password-generator/options.h"

#include <array>

#include "cli/integer.h"
#include "cli/quote.h"

namespace qpg {
namespace {

// One option. Its usage text holds, between backquotes, the placeholder that
// the option list prints after the name. Exactly one of the members is set.
struct OptionSpec {
  std::string_view name;
  std::string_view usage;
  std::string_view Options::*text = nullptr;
  std::int64_t Options::*integer = nullptr;
};

// In ascending byte order of the names, the order of the option list.
constexpr std::array<OptionSpec, 6> kOptions{{
    {"cost", "`cost` (bcrypt)", nullptr, &Options::cost},
    {"hash", "hashing `algorithm`", &Options::hash, nullptr},
    {"iterations", "`number` of iterations (pbkdf2)", nullptr, &Options::iterations},
    {"key", "key `length` (pbkdf2)", nullptr, &Options::key},
    {"salt", "salt `length` (pbkdf2)", nullptr, &Options::salt},
    {"user", "generate entry for given `username`", &Options::user, nullptr},
}};

const OptionSpec* findOption(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string optionList() {
  const Options defaults;
  std::string list;
  for (const OptionSpec& option : kOptions) {
    const std::size_t open = option.usage.find('`');
    const std::size_t close = option.usage.find('`', open + 1);
    list += "  -";
    list += option.name;
    list += ' ';
    list += option.usage.substr(open + 1, close - open - 1);
    list += "\n    \t";
    list += option.usage.substr(0, open);
    list += option.usage.substr(open + 1, close - open - 1);
    list += option.usage.substr(close + 1);
    // Zero values (the empty text, 0) print no default.
    if (option.text != nullptr && !(defaults.*option.text).empty()) {
      list += " (default " + cli::quote(defaults.*option.text) + ")";
    } else if (option.integer != nullptr && defaults.*option.integer != 0) {
      list += " (default " + std::to_string(defaults.*option.integer) + ")";
    }
    list += '\n';
  }
  return list;
}

ParsedCommandLine failure(std::string message) {
  ParsedCommandLine parsed;
  parsed.outcome = ParsedCommandLine::Outcome::kError;
  parsed.error = std::move(message);
  return parsed;
}

}  // namespace

ParsedCommandLine parseOptions(std::span<const std::string_view> arguments) {
  ParsedCommandLine parsed;
  std::size_t i = 0;
  while (i < arguments.size()) {
    const std::string_view argument = arguments[i];
    if (argument.size() < 2 || argument[0] != '-') break;
    if (argument == "--") {
      ++i;
      break;
    }
    std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
    if (name[0] == '-' || name[0] == '=') return failure("bad flag syntax: " + std::string(argument));
    ++i;

    std::string_view value;
    bool hasValue = false;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      hasValue = true;
    }

    const OptionSpec* option = findOption(name);
    if (option == nullptr) {
      if (name == "help" || name == "h") {
        parsed.outcome = ParsedCommandLine::Outcome::kHelp;
        return parsed;
      }
      return failure("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      if (i == arguments.size()) return failure("flag needs an argument: -" + std::string(name));
      value = arguments[i++];
    }

    if (option->text != nullptr) {
      parsed.options.*option->text = value;
    } else {
      const cli::ParsedInteger number = cli::parseInteger(value);
      if (number.error != cli::IntegerError::kNone) {
        return failure("invalid value " + cli::quote(value) + " for flag -" + std::string(name) + ": " +
                       std::string(cli::describe(number.error)));
      }
      parsed.options.*option->integer = number.value;
    }
  }
  parsed.passwords = i;
  return parsed;
}

std::string helpText(std::string_view program) { return "Usage of " + std::string(program) + ":\n" + optionList(); }

std::string usageText(std::string_view program) {
  return "Usage: " + std::string(program) + " [option...] password...\n" + optionList();
}

}  // namespace qpg
