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

ParsedFlags ending(ParsedFlags::Outcome outcome) {
  ParsedFlags parsed;
  parsed.outcome = outcome;
  return parsed;
}

ParsedFlags failure(std::string message) {
  ParsedFlags parsed = ending(ParsedFlags::Outcome::kError);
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

// The error of a value that is not a boolean, for a boolean option.
std::string invalidBoolean(std::string_view value, std::string_view name) {
  return "invalid boolean value " + quote(value) + " for -" + std::string(name) + ": parse error";
}

// " (default VALUE)".
void appendDefault(std::string& list, std::string_view value) {
  list += " (default ";
  list += value;
  list += ')';
}

// Whether the argument is an option or "--". The first argument that is
// neither is the first operand.
bool isOption(std::string_view argument) { return argument.size() >= 2 && argument[0] == '-'; }

// An option argument: its name, and the value after "=" when one is there.
struct OptionArgument {
  std::string_view name;
  std::optional<std::string_view> value;
};

// What follows the one or two dashes of an option argument; none when it
// begins with a third dash or with "=".
std::optional<OptionArgument> splitOption(std::string_view argument) {
  const std::string_view named = argument.substr(argument[1] == '-' ? 2 : 1);
  if (named[0] == '-' || named[0] == '=') return std::nullopt;
  const std::size_t equals = named.find('=');
  if (equals == std::string_view::npos) return OptionArgument{named, std::nullopt};
  return OptionArgument{named.substr(0, equals), named.substr(equals + 1)};
}

// A name that no option has: a help request, or the error.
ParsedFlags undefinedFlag(std::string_view name) {
  if (name == "help" || name == "h") return ending(ParsedFlags::Outcome::kHelp);
  return failure("flag provided but not defined: -" + std::string(name));
}

// Only text and integer options take the next argument. After a boolean
// option it is the next option or an operand.
bool takesNextArgument(const Flag& flag) {
  return std::holds_alternative<std::string_view*>(flag.field) ||
         std::holds_alternative<std::optional<std::string_view>*>(flag.field) ||
         std::holds_alternative<std::int64_t*>(flag.field);
}

// Sets the option's field from its value (none: a boolean option without
// "="); the error's message when the value does not fit.
std::optional<std::string> setField(const Flag& flag, std::string_view name, std::optional<std::string_view> value) {
  if (bool* const* boolean = std::get_if<bool*>(&flag.field)) {
    const std::optional<bool> set = value ? parseBoolean(*value) : true;
    if (!set) return invalidBoolean(*value, name);
    **boolean = *set;
  } else if (std::string_view* const* text = std::get_if<std::string_view*>(&flag.field)) {
    **text = *value;
  } else if (auto* const* given = std::get_if<std::optional<std::string_view>*>(&flag.field)) {
    **given = *value;
  } else {
    const ParsedInteger number = parseInteger(*value);
    if (number.error != IntegerError::kNone) {
      return "invalid value " + quote(*value) + " for flag -" + std::string(name) + ": " +
             std::string(describe(number.error));
    }
    if (number.value < flag.least || number.value > flag.most) {
      return "invalid value " + quote(*value) + " for flag -" + std::string(name) + ": must be from " +
             std::to_string(flag.least) + " to " + std::to_string(flag.most);
    }
    *std::get<std::int64_t*>(flag.field) = number.value;
  }
  return std::nullopt;
}

}  // namespace

ParsedFlags parseFlags(std::span<const Flag> flags, std::span<const std::string_view> arguments) {
  std::size_t next = 0;
  while (next < arguments.size() && isOption(arguments[next])) {
    const std::string_view argument = arguments[next++];
    if (argument == "--") break;
    const std::optional<OptionArgument> option = splitOption(argument);
    if (!option) return failure("bad flag syntax: " + std::string(argument));
    const Flag* flag = findFlag(flags, option->name);
    if (flag == nullptr) return undefinedFlag(option->name);
    std::optional<std::string_view> value = option->value;
    if (const auto* outcome = std::get_if<ParsedFlags::Outcome>(&flag->field)) {
      const std::optional<bool> set = value ? parseBoolean(*value) : true;
      if (!set) return failure(invalidBoolean(*value, option->name));
      if (*set) return ending(*outcome);
      continue;
    }
    if (!value && takesNextArgument(*flag)) {
      if (next == arguments.size()) return failure("flag needs an argument: -" + std::string(option->name));
      value = arguments[next++];
    }
    if (std::optional<std::string> error = setField(*flag, option->name, value)) return failure(std::move(*error));
  }
  ParsedFlags parsed;
  parsed.firstOperand = next;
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
    // Zero values (the empty text, 0, false), optional texts and outcomes
    // print no default.
    if (std::string_view* const* text = std::get_if<std::string_view*>(&flag->field)) {
      if (!(*text)->empty()) appendDefault(list, quote(**text));
    } else if (bool* const* boolean = std::get_if<bool*>(&flag->field)) {
      if (**boolean) appendDefault(list, "true");
    } else if (std::int64_t* const* number = std::get_if<std::int64_t*>(&flag->field); number && **number != 0) {
      appendDefault(list, std::to_string(**number));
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
