#include "quorvel-password-verifier/driver.h"

#include <new>
#include <vector>

#include "cli/command_start.h"
#include "cli/quote.h"
#include "group/client/entry_reader.h"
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

int report(platform::System& system, int status, const std::string& line) {
  system.writeError(line + "\n");
  return status;
}

int failed(platform::System& system, std::string_view message) { return report(system, 2, std::string(message)); }

int check(const Options& options, std::string_view text, platform::System& system,
          platform::PasswordSource& passwords) {
  // The entry first: a fault in it is reported before anyone types.
  bool notJson = false;
  base::Result<group::client::Entry> decoded = group::client::decodeEntry(text, notJson);
  if (!decoded.ok()) {
    const std::string fault = "Entry: " + decoded.error().message;
    return report(system, 2, notJson ? fault + "\n" + std::string(kEntryIsJson) : fault);
  }
  const group::client::Entry& entry = decoded.value();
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
  if (!matched.ok()) return report(system, 2, "Couldn't check password: " + matched.error().message);
  return matched.value() ? report(system, 0, "Password matches") : report(system, 1, "Password does not match");
}

int runChecked(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& passwords) {
  const cli::CommandStart start =
      cli::startCommand<ParsedCommandLine>(arguments, kProgramName, parseOptions, helpText, failed, system);
  if (start.status) return *start.status;
  const ParsedCommandLine& parsed = start.parsed;
  const std::span<const std::string_view> entries = start.operands();
  // An entry may be the password itself; it is copied in `arguments`, and
  // the original can go, as can any further one.
  if (!entries.empty()) system.scrubArguments(1 + parsed.firstOperand);
  if (entries.size() != 1) {
    system.writeError(usageText(start.program));
    return 2;
  }
  return check(parsed.options, entries[0], system, passwords);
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
