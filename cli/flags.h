// The option syntax both commands share: a table of text, integer and
// boolean options bound to the fields they set, the parser over it, and the option
// list of the help and usage texts. Parsing decides; only a driver writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace cli {

struct ParsedFlags {
  enum class Outcome { kRun, kHelp, kVersion, kError };
  Outcome outcome = Outcome::kRun;
  std::size_t firstOperand = 0;  // kRun: index of the first argument after the options
  std::string error;             // kError: the message, without its line feed
};

// One option. Its usage text holds, between backquotes, the placeholder that
// the option list prints after the name; a boolean option's has none, nor
// does one that ends the parse with an outcome of its own, which is a
// boolean option too. It sets the field it is bound to; a text option
// bound to an optional tells an empty value from none, and an integer
// option takes only a value from `least` to `most`.
struct Flag {
  std::string_view name;
  std::string_view usage;
  std::variant<std::string_view*, std::optional<std::string_view>*, std::int64_t*, bool*, ParsedFlags::Outcome> field;
  std::int64_t least = INT64_MIN;
  std::int64_t most = INT64_MAX;
};

// -version, which every command takes: a boolean option that, when true,
// ends the parse with kVersion.
inline constexpr Flag kVersionFlag{"version", "print the version and exit", ParsedFlags::Outcome::kVersion};

// Parses the arguments that follow the program name into the bound fields.
// Text values refer to the arguments, which must outlive them.
// - One dash or two mean the same. A value follows "=" or is the next
//   argument, whatever it looks like. A boolean option takes a value only
//   after "=" (1, 0, t, f, T, F, true, false, TRUE, FALSE, True or False)
//   and is true without one. The last occurrence counts.
// - An option bound to an outcome (-version) takes a value as a boolean
//   option does, and when it is true ends the parse with that outcome at
//   once, whatever follows; when false it does nothing (-version=false).
//   -h and -help end the parse with kHelp, whatever follows their "=",
//   unless an option has that name.
// - The options end at "--", and before an argument that is shorter than
//   two bytes or does not begin with a dash.
// Errors read "bad flag syntax: ARG", "flag provided but not defined:
// -NAME", "flag needs an argument: -NAME", "invalid value QUOTED for flag
// -NAME: REASON" (for an integer out of its bounds, REASON is "must be from
// LEAST to MOST") and "invalid boolean value QUOTED for -NAME: parse error".
ParsedFlags parseFlags(std::span<const Flag> flags, std::span<const std::string_view> arguments);

// A command's parse: the outcome, and the fields of its Options that the
// arguments set.
template <class Options>
struct ParsedOptions : ParsedFlags {
  Options options;  // kRun: values pointing into the parsed arguments
};

// parseFlags over the options that `flagsOf` binds to the fields of a fresh
// Options, whose initial values are the defaults.
template <class Options, class FlagsOf>
ParsedOptions<Options> parseOptionsOf(FlagsOf flagsOf, std::span<const std::string_view> arguments) {
  ParsedOptions<Options> parsed;
  static_cast<ParsedFlags&>(parsed) = parseFlags(flagsOf(parsed.options), arguments);
  return parsed;
}

// Two lines an option, in ascending byte order of the names: "  -NAME
// PLACEHOLDER" (a boolean option: "  -NAME"), then four spaces, a tab and
// the usage text without its backquotes, with " (default ...)" when the
// bound field (read as the default) is not the empty text, 0, false or an
// outcome.
std::string flagList(std::span<const Flag> flags);

// "Usage of PROGRAM:\n" and the option list: printed for a help request and
// after an option error.
std::string helpText(std::string_view program, std::span<const Flag> flags);

// "Usage: PROGRAM SYNOPSIS\n" and the option list: printed when the
// arguments after the options are not what the command takes.
std::string usageText(std::string_view program, std::string_view synopsis, std::span<const Flag> flags);

}  // namespace cli
