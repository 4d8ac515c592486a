#include "quorvel-password-generator/driver.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "cli/diagnostic.h"
#include "crypto/pbkdf2.h"
#include "group/client/password.h"
#include "quorvel-password-generator/bcrypt_entry.h"
#include "quorvel-password-generator/fold.h"
#include "quorvel-password-generator/options.h"
#include "quorvel-password-generator/pbkdf2_entry.h"

namespace qpg {
namespace {

// Used in texts when the system passed no program name at all.
constexpr std::string_view kProgramName = "quorvel-password-generator";

int fatal(platform::System& system, std::string_view message) {
  system.writeError(cli::fatalLine(system.localTime(), message));
  return 1;
}

struct FreeDeleter {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};
using ByteArray = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// An allocation that reports failure instead of throwing.
ByteArray tryAllocate(std::uint64_t size) {
  if (size > SIZE_MAX) return nullptr;
  return ByteArray(static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size))));
}

// The memory one PBKDF2 entry needs at its peak: the key and salt texts in
// the record, the record's own JSON text and the line around it.
std::uint64_t pbkdf2EntryBytes(const Options& options) {
  const auto texts = 2 * static_cast<std::uint64_t>(options.key) + 2 * static_cast<std::uint64_t>(options.salt);
  return 3 * texts + 6 * options.user.size() + 1024;
}

// Refuses, before any entry is written, the lengths whose entries could not
// be made: negative ones, keys beyond what PBKDF2 defines, and buffers that
// cannot be allocated.
std::optional<std::string> refusePbkdf2Lengths(const Options& options) {
  if (options.key < 0) return "Invalid key length " + std::to_string(options.key);
  if (options.key > crypto::kMaxPbkdf2KeyLength) {
    return "Key length " + std::to_string(options.key) + " exceeds the PBKDF2 limit of " +
           std::to_string(crypto::kMaxPbkdf2KeyLength) + " bytes";
  }
  // Held for a moment only; the volatile keeps the compiler from dropping it.
  ByteArray trial = tryAllocate(pbkdf2EntryBytes(options));
  std::uint8_t* volatile held = trial.get();
  if (held == nullptr) return "Couldn't allocate a key of " + std::to_string(options.key) + " bytes";
  return std::nullopt;
}

int runPasswords(const Options& options, std::span<const std::string_view> passwords, platform::System& system) {
  if (options.salt < 0) return fatal(system, "Invalid salt length " + std::to_string(options.salt));
  ByteArray saltBuffer = tryAllocate(static_cast<std::uint64_t>(options.salt));
  if (saltBuffer == nullptr) {
    return fatal(system, "Couldn't allocate a salt of " + std::to_string(options.salt) + " bytes");
  }
  const std::span<std::uint8_t> salt(saltBuffer.get(), static_cast<std::size_t>(options.salt));

  const bool pbkdf2 = equalFold(options.hash, "pbkdf2");
  const bool bcrypt = !pbkdf2 && equalFold(options.hash, "bcrypt");
  if (pbkdf2) {
    if (std::optional<std::string> refusal = refusePbkdf2Lengths(options)) return fatal(system, *refusal);
  }

  for (const std::string_view password : passwords) {
    if (base::Status drawn = platform::fillRandom(system, salt); !drawn.ok()) {
      return fatal(system, "Salt: " + drawn.error().message);
    }

    group::client::Password record;
    if (pbkdf2) {
      record = newPbkdf2Password(password, salt, options.iterations, options.key);
    } else if (bcrypt) {
      base::Result<group::client::Password> hashed = newBcryptPassword(password, options.cost, system);
      if (!hashed.ok()) return fatal(system, "Couldn't hash password: " + hashed.error().message);
      record = std::move(hashed.value());
    } else {
      return fatal(system, "Unknown hash type " + std::string(options.hash));
    }

    base::Result<std::string> line =
        options.user.empty() ? group::client::marshal(record)
                             : group::client::marshal(group::client::ClientPattern{std::string(options.user), &record});
    if (!line.ok()) return fatal(system, "Encode: " + line.error().message);
    line.value() += '\n';
    if (base::Status written = system.writeOutput(line.value()); !written.ok()) {
      return fatal(system, "Encode: " + written.error().message);
    }
  }
  return 0;
}

}  // namespace

int run(std::span<const base::Secret> arguments, platform::System& system) {
  // Views of the arguments; the options and passwords refer to them.
  std::vector<std::string_view> views;
  views.reserve(arguments.size());
  for (const base::Secret& argument : arguments) views.push_back(base::view(argument));
  const std::string_view program = views.empty() ? kProgramName : views[0];
  const std::span<const std::string_view> rest =
      views.empty() ? std::span<const std::string_view>() : std::span<const std::string_view>(views).subspan(1);

  const ParsedCommandLine parsed = parseOptions(rest);
  switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::kHelp: system.writeError(helpText(program)); return 0;
    case ParsedCommandLine::Outcome::kError: system.writeError(parsed.error + "\n" + helpText(program)); return 2;
    case ParsedCommandLine::Outcome::kRun: break;
  }

  const std::span<const std::string_view> passwords = rest.subspan(parsed.passwords);
  if (passwords.empty()) {
    system.writeError(usageText(program));
    return 2;
  }
  // The passwords are copied in `arguments`; the originals can go.
  system.scrubArguments(1 + parsed.passwords);

  try {
    return runPasswords(parsed.options, passwords, system);
  } catch (const std::bad_alloc&) {
    return fatal(system, "Out of memory");
  }
}

}  // namespace qpg
