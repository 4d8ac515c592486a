#include "cli/flags.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "cli/integer.h"
#include "cli/quote.h"

namespace cli {
namespace {

const Flag* findFlag(std::span<const Flag> flags, std::string_view name) {
  for (const Flag& flag : flags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

ParsedFlags failure(std::string message) {
  ParsedFlags parsed;
  parsed.outcome = ParsedFlags::Outcome::kError;
  parsed.error = std::move(message);
  return parsed;
}

// A boolean option's value after "=".
std::optional<bool> parseBoolean(std::string_view value) {
  for (const std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (value == yes) return true;
  }
  for (const std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (value == no) return false;
  }
  return std::nullopt;
}

// " (default VALUE)". Appended as " (" and "default ": built from 8-byte
// immediates, " (default " would end one at "defaul", and the instruction
// byte after it then reads as a misspelt word to a scan of the program's
// strings (lintian's spelling check).
void appendDefault(std::string& list, std::string_view value) {
  list += " (";
  list += "default ";
  list += value;
  list += ')';
}

}  // namespace

ParsedFlags parseFlags(std::span<const Flag> flags, std::span<const std::string_view> arguments) {
  ParsedFlags parsed;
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

    const Flag* flag = findFlag(flags, name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") {
        parsed.outcome = ParsedFlags::Outcome::kHelp;
        return parsed;
      }
      return failure("flag provided but not defined: -" + std::string(name));
    }
    if (bool* const* boolean = std::get_if<bool*>(&flag->field)) {
      // Never the next argument: that one is the next option or password.
      const std::optional<bool> set = hasValue ? parseBoolean(value) : true;
      if (!set)
        return failure("invalid boolean value " + quote(value) + " for -" + std::string(name) + ": parse error");
      **boolean = *set;
      continue;
    }
    if (!hasValue) {
      if (i == arguments.size()) return failure("flag needs an argument: -" + std::string(name));
      value = arguments[i++];
    }

    if (std::string_view* const* text = std::get_if<std::string_view*>(&flag->field)) {
      **text = value;
    } else {
      const ParsedInteger number = parseInteger(value);
      if (number.error != IntegerError::kNone) {
        return failure("invalid value " + quote(value) + " for flag -" + std::string(name) + ": " +
                       std::string(describe(number.error)));
      }
      *std::get<std::int64_t*>(flag->field) = number.value;
    }
  }
  parsed.rest = i;
  return parsed;
}

std::string flagList(std::span<const Flag> flags) {
  std::vector<const Flag*> sorted;
  for (const Flag& flag : flags) sorted.push_back(&flag);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::string list;
  for (const Flag* flag : sorted) {
    list += "  -";
    list += flag->name;
    if (const std::size_t open = flag->usage.find('`'); open == std::string_view::npos) {
      list += "\n    \t";
      list += flag->usage;
    } else {
      const std::size_t close = flag->usage.find('`', open + 1);
      const std::string_view placeholder = flag->usage.substr(open + 1, close - open - 1);
      list += ' ';
      list += placeholder;
      list += "\n    \t";
      list += flag->usage.substr(0, open);
      list += placeholder;
      list += flag->usage.substr(close + 1);
    }
    // Zero values (the empty text, 0, false) print no default.
    if (std::string_view* const* text = std::get_if<std::string_view*>(&flag->field)) {
      if (!(*text)->empty()) appendDefault(list, quote(**text));
    } else if (bool* const* boolean = std::get_if<bool*>(&flag->field)) {
      if (**boolean) appendDefault(list, "true");
    } else if (const std::int64_t value = *std::get<std::int64_t*>(flag->field); value != 0) {
      appendDefault(list, std::to_string(value));
    }
    list += '\n';
  }
  return list;
}

std::string helpText(std::string_view program, std::span<const Flag> flags) {
  return "Usage of " + std::string(program) + ":\n" + flagList(flags);
}

std::string usageText(std::string_view program, std::string_view synopsis, std::span<const Flag> flags) {
  return "Usage: " + std::string(program) + " " + std::string(synopsis) + "\n" + flagList(flags);
}

}  // namespace cli
