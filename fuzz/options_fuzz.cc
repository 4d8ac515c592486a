// The option parser and the integer reader on an arbitrary argument vector:
// the fuzzer's bytes split at each zero byte.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/integer.h"
#include "fuzz/fuzz_check.h"
#include "quorvel-password-generator/options.h"

namespace {

// substr clamps its count to the text's length, so a text shorter than the prefix compares unequal
// instead of failing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test must come first: with a longer suffix the subtraction would wrap around, and
  // substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Compares addresses, not contents: equal text stored elsewhere does not count, while an empty
// view at an argument's very end does. The strings must not have moved since the view was taken.
bool pointsInto(std::string_view value, const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (value.data() >= argument.data() && value.data() + value.size() <= argument.data() + argument.size()) {
      return true;
    }
  }
  return false;
}

// A plain decimal text, which std::from_chars reads too.
bool isPlainDecimal(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  // A lone "-" is empty by now and is refused, as is "007"; "0" and "-0" pass.
  if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Texts that are not plain decimal get the round trip alone; plain ones are also compared with
// std::from_chars.
void checkInteger(std::string_view text) {
  const cli::ParsedInteger parsed = cli::parseInteger(text);
  if (parsed.error == cli::IntegerError::kNone) {
    // Its decimal form reads back as the same value.
    const std::string decimal = std::to_string(parsed.value);
    const cli::ParsedInteger again = cli::parseInteger(decimal);
    FUZZ_CHECK(again.error == cli::IntegerError::kNone && again.value == parsed.value);
  }
  if (isPlainDecimal(text)) {
    std::int64_t value = 0;
    // With nothing but digits after the sign, from_chars reads the whole text and can fail only on
    // range, as for "9223372036854775808".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc()) {
      FUZZ_CHECK(parsed.error == cli::IntegerError::kNone && parsed.value == value);
    } else {
      FUZZ_CHECK(parsed.error == cli::IntegerError::kRange);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is cleared before it is filled again.
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  // The last piece has no zero byte after it: "a\0" gives "a" and an empty argument, while an
  // empty input gives no arguments at all.
  if (size > 0) arguments.push_back(std::move(current));

  for (const std::string& argument : arguments) checkInteger(argument);

  // Taken only once the vector has stopped growing: reallocation moves the strings, and a short
  // one may hold its characters inside itself, which would leave its view dangling.
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  const qpg::ParsedCommandLine parsed = qpg::parseOptions(views);
  switch (parsed.outcome) {
    case qpg::ParsedCommandLine::Outcome::kRun:
      // Equal to the size when no operand follows the options.
      FUZZ_CHECK(parsed.firstOperand <= arguments.size());
      FUZZ_CHECK(parsed.error.empty());
      FUZZ_CHECK(parsed.options.user.empty() || pointsInto(parsed.options.user, arguments));
      // The value "pbkdf2" is accepted by content, since it need not come from an argument; any
      // other must be a view into one.
      FUZZ_CHECK(parsed.options.hash == "pbkdf2" || pointsInto(parsed.options.hash, arguments));
      FUZZ_CHECK(parsed.options.jobs >= 0 && parsed.options.jobs <= 1024);
      // The first password does not look like an option, unless "--" came just before it.
      if (parsed.firstOperand < arguments.size()) {
        const std::string& first = arguments[parsed.firstOperand];
        const bool afterDashes = parsed.firstOperand > 0 && arguments[parsed.firstOperand - 1] == "--";
        // An empty argument or a lone "-" also passes as an operand; "-x" does only after "--".
        FUZZ_CHECK(afterDashes || first.size() < 2 || first[0] != '-');
      }
      break;
    case qpg::ParsedCommandLine::Outcome::kHelp:
    case qpg::ParsedCommandLine::Outcome::kVersion: FUZZ_CHECK(parsed.error.empty()); break;
    case qpg::ParsedCommandLine::Outcome::kError: {
      const std::string& e = parsed.error;
      // Only the two ends are compared, because the text between them varies with the input.
      const bool invalidValue =
          startsWith(e, "invalid value \"") && (endsWith(e, ": parse error") || endsWith(e, ": value out of range") ||
                                                endsWith(e, "\" for flag -jobs: must be from 0 to 1024"));
      const bool invalidBoolean =
          startsWith(e, "invalid boolean value \"") &&
          (endsWith(e, "\" for -stdin: parse error") || endsWith(e, "\" for -version: parse error"));
      FUZZ_CHECK(startsWith(e, "bad flag syntax: -") || startsWith(e, "flag provided but not defined: -") ||
                 startsWith(e, "flag needs an argument: -") || invalidValue || invalidBoolean);
      break;
    }
  }
  return 0;
}
