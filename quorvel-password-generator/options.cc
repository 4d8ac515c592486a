#include "quorvel-password-generator/options.h"

#include <array>

#include "cli/flags.h"

namespace qpg {
namespace {

// The command's options, bound to the fields of `options`: the one list
// that the parser, the help, the manual page's test and the completion's
// test read. The help and usage texts bind them to a fresh Options, so that
// the defaults they show are never values from a command line.
auto flagsOf(Options& options) {
  return std::to_array<cli::Flag>({
      {"cost", "`cost` (bcrypt)", &options.cost},
      {"hash", "hashing `algorithm`", &options.hash},
      {"iterations", "`number` of iterations (pbkdf2)", &options.iterations},
      {"jobs", "make `number` entries at once, 0 for one per processor", &options.jobs, 0, kMaxJobs},
      {"key", "key `length` (pbkdf2)", &options.key},
      {"salt", "salt `length` (pbkdf2)", &options.salt},
      {"stdin", "read passwords from standard input, one per line", &options.fromStandardInput},
      {"user", "generate entry for given `username`", &options.user},
      cli::kVersionFlag,
  });
}

}  // namespace

ParsedCommandLine parseOptions(std::span<const std::string_view> arguments) {
  return cli::parseOptionsOf<Options>(flagsOf, arguments);
}

std::string helpText(std::string_view program) {
  Options defaults;
  return cli::helpText(program, flagsOf(defaults));
}

std::string usageText(std::string_view program) {
  Options defaults;
  return cli::usageText(program, "[option...] password...", flagsOf(defaults));
}

}  // namespace qpg
