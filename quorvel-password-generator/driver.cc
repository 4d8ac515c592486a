#include "quorvel-password-generator/driver.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <variant>
#include <vector>

#include "cli/command_start.h"
#include "cli/diagnostic.h"
#include "crypto/pbkdf2.h"
#include "group/client/password.h"
#include "quorvel-password-generator/bcrypt_entry.h"
#include "quorvel-password-generator/entry_workers.h"
#include "quorvel-password-generator/fold.h"
#include "quorvel-password-generator/options.h"
#include "quorvel-password-generator/pbkdf2_entry.h"

namespace qpg {
namespace {

// Used in texts when the system passed no program name at all.
constexpr std::string_view kProgramName = "quorvel-password-generator";
constexpr std::string_view kRetypePrompt = "Retype password: ";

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

enum class Algorithm { kPbkdf2, kBcrypt, kUnknown };

Algorithm chooseAlgorithm(std::string_view name) {
  if (equalFold(name, "pbkdf2")) return Algorithm::kPbkdf2;
  if (equalFold(name, "bcrypt")) return Algorithm::kBcrypt;
  return Algorithm::kUnknown;
}

constexpr std::uint64_t kUnbounded = UINT64_MAX;

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) { return a > kUnbounded - b ? kUnbounded : a + b; }

std::uint64_t saturatingProduct(std::uint64_t n, std::uint64_t factor) {
  return n > kUnbounded / factor ? kUnbounded : n * factor;
}

// What a run of the chosen algorithm holds at its peak because of the two
// lengths: the salt buffer and, for PBKDF2, the key and salt texts, which
// live three times over (in the record, in its own JSON text and in the
// line). The user name is left out: it is bounded by the argument that
// carries it.
struct LengthsNeed {
  std::uint64_t salt;  // the salt buffer and the salt's share of the texts
  std::uint64_t key;   // the key's share of the texts
  std::uint64_t total() const { return saturatingSum(saturatingSum(salt, key), 1024); }
};

LengthsNeed lengthsNeed(const Options& options, Algorithm algorithm) {
  const auto salt = static_cast<std::uint64_t>(options.salt);
  if (algorithm != Algorithm::kPbkdf2) return {salt, 0};
  return {saturatingProduct(salt, 7), saturatingProduct(static_cast<std::uint64_t>(options.key), 6)};
}

// What a refusal names: the length that weighs most in what the entry
// needs, the salt when the two weigh the same.
struct RefusedLength {
  std::string_view capitalized;  // "Key" or "Salt", to begin a sentence
  std::string_view lowercase;    // "key" or "salt", inside one
  std::int64_t length;
};

RefusedLength refusedLength(const Options& options, const LengthsNeed& need) {
  if (need.key > need.salt) return {"Key", "key", options.key};
  return {"Salt", "salt", options.salt};
}

// What any machine that runs the program has at hand: lengths whose entry
// needs no more are made without asking the system what memory is
// available, which on Linux means reading a dozen files or more.
constexpr std::uint64_t kMemoryAtHand = std::uint64_t{64} << 20;

// Refuses, before anything is read, drawn or written, the lengths whose
// entries could not be made or would not keep wrong passwords out: negative
// ones, PBKDF2 keys below the minimum or beyond what PBKDF2 defines, and
// lengths whose `entries` made at once need more than kMemoryAtHand and more
// memory than the system's availableMemory(). On POSIX systems other than Linux that is
// the whole physical memory, so there only lengths beyond the machine are
// refused, not those beyond what other programs leave free.
base::Status checkLengths(const Options& options, Algorithm algorithm, std::uint64_t entries,
                          platform::System& system) {
  if (options.salt < 0) return base::Error{"Invalid salt length " + std::to_string(options.salt)};
  if (algorithm == Algorithm::kPbkdf2) {
    if (options.key < 0) return base::Error{"Invalid key length " + std::to_string(options.key)};
    if (options.key < crypto::kMinPbkdf2KeyLength) {
      return base::Error{"Key length " + std::to_string(options.key) + " is below the minimum of " +
                         std::to_string(crypto::kMinPbkdf2KeyLength) + " bytes"};
    }
    if (options.key > crypto::kMaxPbkdf2KeyLength) {
      return base::Error{"Key length " + std::to_string(options.key) + " exceeds the PBKDF2 limit of " +
                         std::to_string(crypto::kMaxPbkdf2KeyLength) + " bytes"};
    }
  }
  const LengthsNeed need = lengthsNeed(options, algorithm);
  const std::uint64_t total = saturatingProduct(need.total(), entries);
  if (total <= kMemoryAtHand) return {};
  if (const std::uint64_t availableMemory = system.availableMemory(); total > availableMemory) {
    const RefusedLength refused = refusedLength(options, need);
    return base::Error{std::string(refused.capitalized) + " length " + std::to_string(refused.length) +
                       " needs more memory than this machine has available (" + std::to_string(availableMemory) +
                       " bytes)"};
  }
  return {};
}

// The salt buffers of `entries` made at once, for lengths that checkLengths
// accepted, once the rest of what the entries need could be allocated too.
// The trial block is never touched, so under overcommit it takes no memory:
// it shows only that the address space (and a limit on it) has room.
// Keeping within the memory is checkLengths' part.
base::Result<std::vector<ByteArray>> allocateForLengths(const Options& options, Algorithm algorithm,
                                                        std::size_t entries) {
  const LengthsNeed need = lengthsNeed(options, algorithm);
  const RefusedLength refused = refusedLength(options, need);
  const std::string unallocated =
      "Couldn't allocate a " + std::string(refused.lowercase) + " of " + std::to_string(refused.length) + " bytes";
  std::vector<ByteArray> salts;
  salts.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    salts.push_back(tryAllocate(static_cast<std::uint64_t>(options.salt)));
    if (salts.back() == nullptr) return base::Error{unallocated};
  }
  // The rest, held for a moment beside the salt buffers; the volatile keeps
  // the compiler from dropping the allocation.
  ByteArray trial = tryAllocate(saturatingProduct(need.total() - static_cast<std::uint64_t>(options.salt), entries));
  std::uint8_t* volatile held = trial.get();
  if (held == nullptr) return base::Error{unallocated};
  return salts;
}

// The whole messages of the fatal diagnostics of the salt, the hash and
// the algorithm's name.
base::Error saltFailure(const base::Error& error) { return base::Error{"Salt: " + error.message}; }
base::Error hashFailure(const base::Error& error) { return base::Error{"Couldn't hash password: " + error.message}; }
base::Error unknownHash(const Options& options) {
  return base::Error{"Unknown hash type " + std::string(options.hash)};
}

// One password's record, or the whole message of the fatal diagnostic.
base::Result<group::client::Password> hashPassword(std::string_view password, std::span<const std::uint8_t> salt,
                                                   Algorithm algorithm, const Options& options,
                                                   platform::RandomSource& random) {
  switch (algorithm) {
    case Algorithm::kPbkdf2: return newPbkdf2Password(password, salt, options.iterations, options.key);
    case Algorithm::kBcrypt: {
      base::Result<group::client::Password> hashed = newBcryptPassword(password, options.cost, random);
      if (!hashed.ok()) return hashFailure(hashed.error());
      return hashed;
    }
    case Algorithm::kUnknown: break;
  }
  return unknownHash(options);
}

// Refuses, before a password is asked for or read, what would refuse every
// password: an unknown algorithm, a bcrypt cost out of range, a random
// source that cannot be had, each with the message that the first password
// would end the run with.
base::Status checkBeforeAsking(const Options& options, Algorithm algorithm, platform::System& system) {
  if (algorithm == Algorithm::kUnknown) return unknownHash(options);
  if (algorithm == Algorithm::kBcrypt) {
    if (base::Result<int> cost = bcryptCost(options.cost); !cost.ok()) return hashFailure(cost.error());
  }
  if (base::Status source = system.checkRandomSource(); !source.ok()) {
    // The first draw: the salt buffer's, or bcrypt's own when that is empty.
    if (options.salt > 0) return saltFailure(source.error());
    if (algorithm == Algorithm::kBcrypt) return hashFailure(source.error());
  }
  return {};
}

// One password's line with its line feed: the salt buffer refilled, the
// password hashed, the entry encoded. Fails with the whole message of the
// fatal diagnostic.
base::Result<std::string> makeLine(std::string_view password, std::span<std::uint8_t> salt, Algorithm algorithm,
                                   const Options& options, platform::RandomSource& random) {
  if (base::Status drawn = platform::fillRandom(random, salt); !drawn.ok()) return saltFailure(drawn.error());
  base::Result<group::client::Password> record = hashPassword(password, salt, algorithm, options, random);
  if (!record.ok()) return record.error();

  base::Result<std::string> line =
      options.user.empty()
          ? group::client::marshal(record.value())
          : group::client::marshal(group::client::ClientPattern{std::string(options.user), &record.value()});
  if (!line.ok()) return base::Error{"Encode: " + line.error().message};
  line.value() += '\n';
  return line;
}

// Writes one line in a single write; fails with the whole message of the
// fatal diagnostic.
base::Status writeLine(std::string_view line, platform::System& system) {
  if (base::Status written = system.writeOutput(line); !written.ok()) {
    return base::Error{"Encode: " + written.error().message};
  }
  return {};
}

// One password's entry: its line made and written.
base::Status writeEntry(std::string_view password, std::span<std::uint8_t> salt, Algorithm algorithm,
                        const Options& options, platform::System& system) {
  base::Result<std::string> line = makeLine(password, salt, algorithm, options, system);
  if (!line.ok()) return line.error();
  return writeLine(line.value(), system);
}

using EntryWriter = std::function<base::Status(std::string_view password)>;

base::Error readFailure(std::string_view reason) {
  return base::Error{"Couldn't read password: " + std::string(reason)};
}

// Line `number` (from 1) of a standard input that is no terminal, or none
// at its end; fails with the whole message of the fatal diagnostic: a read
// failure, no line at all, or an empty line.
base::Result<std::optional<base::Secret>> nextLine(platform::PasswordSource& input, std::size_t number) {
  base::Result<std::optional<base::Secret>> line = input.readLine();
  if (!line.ok()) return readFailure(line.error().message);
  if (!line.value() && number == 1) return readFailure("standard input is empty");
  if (line.value() && line.value()->empty()) return readFailure("line " + std::to_string(number) + " is empty");
  return line;
}

// -stdin: one password typed twice at the terminal in one session, or each
// line of standard input, its entry written before the next line is read.
base::Status entriesFromStandardInput(platform::PasswordSource& input, const EntryWriter& entry) {
  const base::Result<bool> terminal = input.atTerminal();
  if (!terminal.ok()) return readFailure(terminal.error().message);
  if (terminal.value()) {
    constexpr std::array<std::string_view, 2> kPrompts = {platform::kPasswordPrompt, kRetypePrompt};
    const base::Result<std::vector<base::Secret>> typed = input.readTyped(kPrompts);
    if (!typed.ok()) return readFailure(typed.error().message);
    const std::vector<base::Secret>& answers = typed.value();
    // An empty first answer ends the session before the second prompt.
    if (answers.front().empty()) return readFailure("the password is empty");
    if (base::view(answers.front()) != base::view(answers.back())) return readFailure("the two passwords differ");
    return entry(base::view(answers.front()));
  }
  for (std::size_t number = 1;; ++number) {
    const base::Result<std::optional<base::Secret>> line = nextLine(input, number);
    if (!line.ok()) return line.error();
    if (!line.value()) return {};
    if (base::Status written = entry(base::view(*line.value())); !written.ok()) return written;
  }
}

// How many entries the run makes at once: -jobs, 0 meaning one for each
// processor the process may run on, and never more than the passwords given.
std::size_t entriesAtOnce(const Options& options, std::size_t given, platform::System& system) {
  std::size_t jobs = options.jobs == 0 ? system.processorCount() : static_cast<std::size_t>(options.jobs);
  if (!options.fromStandardInput) jobs = std::min(jobs, given);
  return std::max<std::size_t>(jobs, 1);
}

// The system's random source for lines made on several threads: one draw
// at a time, whatever the System.
class SharedRandom final : public platform::RandomSource {
 public:
  explicit SharedRandom(platform::RandomSource& source) : source_(source) {}
  base::Result<std::size_t> readRandom(std::span<std::uint8_t> buffer) override {
    const std::lock_guard lock(mutex_);
    return source_.readRandom(buffer);
  }

 private:
  platform::RandomSource& source_;
  std::mutex mutex_;
};

// The passwords of the command line, in order.
Reader argumentsOf(std::span<const std::string_view> passwords) {
  return [passwords, next = std::size_t{0}]() mutable -> std::variant<std::optional<NextPassword>, Failure> {
    if (next == passwords.size()) return std::optional<NextPassword>();
    return std::optional<NextPassword>(NextPassword{base::secretFrom(passwords[next++]), std::nullopt});
  };
}

// The lines of a standard input that is no terminal, each with where the
// input stood after it.
Reader linesOf(platform::PasswordSource& input) {
  return [&input, number = std::size_t{0}]() mutable -> std::variant<std::optional<NextPassword>, Failure> {
    base::Result<std::optional<base::Secret>> line = nextLine(input, ++number);
    if (!line.ok()) return Failure{line.error()};
    if (!line.value()) return std::optional<NextPassword>();
    return std::optional<NextPassword>(NextPassword{std::move(*line.value()), input.inputPosition()});
  };
}

// -jobs above 1: the lines of read's passwords made side by side, a salt
// buffer for each worker, and written in input order. At a failure, a
// seekable standard input is put back to right after the line that failed.
int runSideBySide(const Reader& read, std::vector<ByteArray>& salts, Algorithm algorithm, const Options& options,
                  platform::System& system, platform::PasswordSource& input, ThreadStarter& threads) {
  SharedRandom random(system);
  const auto saltLength = static_cast<std::size_t>(options.salt);
  const LineMaker make = [&](std::string_view password, std::size_t worker) -> std::variant<std::string, Failure> {
    base::Result<std::string> line =
        makeLine(password, std::span(salts[worker].get(), saltLength), algorithm, options, random);
    if (!line.ok()) return Failure{line.error()};
    return std::move(line.value());
  };
  const LineWriter write = [&](std::string_view line) { return writeLine(line, system); };
  const WorkersDone done = runWorkers(salts.size(), 2 * salts.size(), read, make, write, threads);
  if (!done.failure) return 0;
  if (done.inputAfterFailure) input.moveInputTo(*done.inputAfterFailure);
  if (const auto* error = std::get_if<base::Error>(&*done.failure)) return fatal(system, error->message);
  return outOfMemory(system);
}

int runPasswords(const Options& options, std::span<const std::string_view> passwords, platform::PasswordSource& input,
                 platform::System& system, ThreadStarter& threads) {
  const Algorithm algorithm = chooseAlgorithm(options.hash);
  const std::size_t atOnce = entriesAtOnce(options, passwords.size(), system);
  if (base::Status usable = checkLengths(options, algorithm, atOnce, system); !usable.ok()) {
    return fatal(system, usable.error().message);
  }
  base::Result<std::vector<ByteArray>> saltBuffers = allocateForLengths(options, algorithm, atOnce);
  if (!saltBuffers.ok()) return fatal(system, saltBuffers.error().message);
  const std::span<std::uint8_t> salt(saltBuffers.value().front().get(), static_cast<std::size_t>(options.salt));

  const EntryWriter entry = [&](std::string_view password) {
    return writeEntry(password, salt, algorithm, options, system);
  };
  base::Status done;
  if (options.fromStandardInput) {
    // Entries appended to the file the passwords come from would be read
    // back as passwords, until the disk is full.
    if (system.inputIsOutput()) return fatal(system, "Standard input and standard output are the same file");
    done = checkBeforeAsking(options, algorithm, system);
    if (done.ok() && atOnce > 1) {
      // At a terminal the one password typed makes its entry as always.
      const base::Result<bool> terminal = input.atTerminal();
      if (!terminal.ok()) return fatal(system, readFailure(terminal.error().message).message);
      if (!terminal.value()) {
        return runSideBySide(linesOf(input), saltBuffers.value(), algorithm, options, system, input, threads);
      }
    }
    if (done.ok()) done = entriesFromStandardInput(input, entry);
  } else if (atOnce > 1) {
    return runSideBySide(argumentsOf(passwords), saltBuffers.value(), algorithm, options, system, input, threads);
  } else {
    for (const std::string_view password : passwords) {
      if (done = entry(password); !done.ok()) break;
    }
  }
  return done.ok() ? 0 : fatal(system, done.error().message);
}

}  // namespace

int run(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& input) {
  StandardThreads threads;
  return run(arguments, system, input, threads);
}

int run(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& input,
        ThreadStarter& threads) {
  // The options and passwords refer to the arguments.
  const cli::CommandStart start =
      cli::startCommand<ParsedCommandLine>(arguments, kProgramName, parseOptions, helpText, fatal, system);
  if (start.status) return *start.status;
  const std::string_view program = start.program;
  const ParsedCommandLine& parsed = start.parsed;

  const std::span<const std::string_view> passwords = start.operands();
  if (passwords.empty() && !parsed.options.fromStandardInput) {
    system.writeError(usageText(program));
    return 2;
  }
  if (!passwords.empty() && parsed.options.fromStandardInput) {
    system.writeError("Passwords come from standard input with -stdin: give none on the command line\n" +
                      usageText(program));
    return 2;
  }

  try {
    return runPasswords(parsed.options, passwords, input, system, threads);
  } catch (const std::bad_alloc&) {
    return outOfMemory(system);
  }
}

int outOfMemory(platform::System& system) {
  // The line is put together without allocating: there may be no memory
  // left for it.
  char line[64];
  system.writeError(cli::fatalLineInto(line, system.localTime(), "Out of memory"));
  return 1;
}

}  // namespace qpg
