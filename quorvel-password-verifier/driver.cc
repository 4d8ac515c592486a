#include "quorvel-password-verifier/driver.h"

#include <new>
#include <optional>
#include <variant>
#include <vector>

#include "cli/command_start.h"
#include "cli/quote.h"
#include "group/client/entry_reader.h"
#include "group/client/entry_search.h"
#include "quorvel-password-verifier/options.h"

namespace qpv {
namespace {

// Used in texts when the system passed no program name at all.
constexpr std::string_view kProgramName = "quorvel-password-verifier";
// After the fault of an entry argument that is not JSON at all, which is
// most often the password given in its place.
constexpr std::string_view kEntryIsJson =
    "The argument is the entry's JSON text, quoted for the shell; the password is not an argument: it is asked "
    "for at the terminal, or read from standard input";

// After more than one argument where the entry goes.
constexpr std::string_view kEntryIsOneArgument =
    "The entry is one argument: put it in single quotes, '...', so that the shell passes it whole";
// After a bcrypt key that has lost its $ fields.
constexpr std::string_view kDollarsExpanded =
    "A bcrypt key begins with $2a$, $2b$ or $2y$ and its cost: in double quotes the shell replaces each $ and "
    "what follows it, so give the entry in single quotes";
// After the syntax fault of an entry whose member names lost their quotes.
constexpr std::string_view kMemberNamesUnquoted =
    "A member name is a JSON string in double quotes: in double quotes the shell takes away each \" inside, so "
    "give the entry in single quotes";
// The largest file that -file reads.
constexpr std::size_t kMaxEntryFileSize = std::size_t{16} << 20;

// A bcrypt key without a $: every bcrypt text has three, and the shell
// takes them, with the version and the cost, for parameters and variables
// inside double quotes.
bool lostItsDollarFields(const group::client::Password& entry) {
  return entry.Type == "bcrypt" && !entry.Key.empty() && base::view(entry.Key).find('$') == std::string_view::npos;
}

// An object whose first member name begins with a letter where its " must
// stand, as the shell leaves an entry given in double quotes:
// {username:bob,password:{...}}. Whitespace and a byte order mark before
// either, which the reader passes over, are passed over here too.
bool lostItsMemberNameQuotes(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t\n\r";
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  std::size_t at = text.find_first_not_of(kWhitespace);
  if (at == std::string_view::npos || text[at] != '{') return false;
  at = text.find_first_not_of(kWhitespace, at + 1);
  if (at == std::string_view::npos) return false;
  const char first = text[at];
  return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
}

int report(platform::System& system, int status, const std::string& line) {
  system.writeError(line + "\n");
  return status;
}

int failed(platform::System& system, std::string_view message) { return report(system, 2, std::string(message)); }

// The entry checked: that it is for the user asked for, then the password.
int checkEntry(const Options& options, const group::client::Entry& entry, platform::System& system,
               platform::PasswordSource& passwords) {
  if (entry.kind == group::client::EntryKind::kClient) {
    if (!entry.password) return report(system, 2, "Entry: client entry without \"password\"");
    if (!options.user.empty() && entry.username != options.user) {
      return report(system, 1, "Entry is for user " + cli::quote(entry.username) + ", not " + cli::quote(options.user));
    }
  } else if (!options.user.empty()) {
    return report(system, 2, "Entry: -user needs a client entry, this is a password entry without a user name");
  }

  const base::Result<base::Secret> password = passwords.readPassword(platform::kPasswordPrompt);
  if (!password.ok()) return report(system, 2, "Couldn't read password: " + password.error().message);
  const base::Result<bool> matched = entry.password->Match(base::view(password.value()));
  if (!matched.ok()) {
    const std::string fault = "Couldn't check password: " + matched.error().message;
    return report(system, 2,
                  lostItsDollarFields(*entry.password) ? fault + "\n" + std::string(kDollarsExpanded) : fault);
  }
  return matched.value() ? report(system, 0, "Password matches") : report(system, 1, "Password does not match");
}

int checkArgument(const Options& options, std::string_view text, platform::System& system,
                  platform::PasswordSource& passwords) {
  // The entry first: a fault in it is reported before anyone types.
  const group::client::DecodedEntry decoded = group::client::decodeEntry(text);
  if (!decoded.ok()) {
    std::string fault = "Entry: " + decoded.error().message;
    if (decoded.error().kind == group::client::EntryError::Kind::kNotJson) {
      fault += "\n" + std::string(kEntryIsJson);
    } else if (lostItsMemberNameQuotes(text)) {
      fault += "\n" + std::string(kMemberNamesUnquoted);
    }
    return report(system, 2, fault);
  }
  return checkEntry(options, decoded.value(), system, passwords);
}

// A command line that the verifier cannot take: why, then the usage text.
int usageError(platform::System& system, std::string_view program, std::string_view why) {
  system.writeError(std::string(why) + "\n" + usageText(program));
  return 2;
}

// The entry for -user found in the file that -file names.
// REQUIRES: options.file
int checkFileEntry(const Options& options, std::string_view program, platform::System& system,
                   platform::PasswordSource& passwords) {
  const std::string file(*options.file);  // as given, as the system's texts give it
  const base::Result<platform::FileText> read = system.readFile(file, kMaxEntryFileSize);
  if (!read.ok()) return report(system, 2, "Couldn't read entries: " + read.error().message);
  // What is typed there would be read with echo on, to no end.
  if (std::holds_alternative<platform::Terminal>(read.value())) {
    return usageError(system, program, "-file names a terminal, not a file of entries");
  }
  const base::Secret& text = std::get<base::Secret>(read.value());
  const base::Result<std::optional<group::client::Entry>> found =
      group::client::findClientEntry(base::view(text), options.user);
  if (!found.ok()) return report(system, 2, "Entries in " + file + ": " + found.error().message);
  if (!found.value()) return report(system, 1, "No client entry for " + cli::quote(options.user) + " in " + file);
  return checkEntry(options, *found.value(), system, passwords);
}

// Why -file cannot be used as given, if it cannot.
// REQUIRES: options.file
std::optional<std::string_view> fileMisuse(const Options& options, std::size_t entryArguments,
                                           platform::System& system) {
  const std::string_view path = *options.file;
  if (path.empty()) return "-file needs a path";
  if (options.user.empty()) return "-file needs -user: the file is searched for that user's client entry";
  if (entryArguments > 0) return "-file takes the place of the entry argument: give one or the other";
  if (path == "-" || path == "/dev/stdin" || system.isStandardInput(path)) {
    return "-file names standard input, which carries the password";
  }
  return std::nullopt;
}

int runChecked(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& passwords) {
  const cli::CommandStart start =
      cli::startCommand<ParsedCommandLine>(arguments, kProgramName, parseOptions, helpText, failed, system);
  if (start.status) return *start.status;
  const ParsedCommandLine& parsed = start.parsed;
  const std::span<const std::string_view> entries = start.operands();
  if (parsed.options.file) {
    if (const std::optional<std::string_view> misuse = fileMisuse(parsed.options, entries.size(), system)) {
      return usageError(system, start.program, *misuse);
    }
    return checkFileEntry(parsed.options, start.program, system, passwords);
  }
  if (entries.size() != 1) {
    // Most often an entry that the shell split at its spaces or braces.
    system.writeError(usageText(start.program) + (entries.size() > 1 ? std::string(kEntryIsOneArgument) + "\n" : ""));
    return 2;
  }
  return checkArgument(parsed.options, entries[0], system, passwords);
}

}  // namespace

int run(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& passwords) {
  try {
    return runChecked(arguments, system, passwords);
  } catch (const std::bad_alloc&) {
    return outOfMemory(system);
  }
}

int outOfMemory(platform::System& system) {
  system.writeError("Out of memory\n");
  return 2;
}

}  // namespace qpv
