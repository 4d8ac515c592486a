#include "quorvel-password-verifier/options.h"

#include <array>

#include "cli/flags.h"

namespace qpv {
namespace {

// The command's options, bound to the fields of `options`: the one list
// that the parser, the help, the manual page's test and the completion's
// test read.
auto flagsOf(Options& options) {
  return std::to_array<cli::Flag>({
      {"file", "find the client entry for -user in `path`, a file of JSON values", &options.file},
      {"user", "check that the client entry is for `username`", &options.user},
      cli::kVersionFlag,
  });
}

}  // namespace

ParsedCommandLine parseOptions(std::span<const std::string_view> arguments) {
  return cli::parseOptionsOf<Options>(flagsOf, arguments);
}

std::string helpText(std::string_view program) {
  Options defaults;
  return cli::helpText(program, flagsOf(defaults)) +
         "The password comes from the terminal (echo off) or the first line of standard input; "
         "exit status 0: match, 1: no match or another user's entry, 2: error.\n";
}

std::string usageText(std::string_view program) {
  Options defaults;
  return cli::usageText(program,
                        "[-user username] entry\n   or: " + std::string(program) + " -user username -file path",
                        flagsOf(defaults));
}

}  // namespace qpv
