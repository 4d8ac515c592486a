/*
 * Describes the -user option in one flag table, from which parsing, the help text and the usage
 * text are all made.
 */
#include "quorvel-password-verifier/options.h"

#include <array>

#include "cli/flags.h"

namespace qpv {
namespace {

// The flag points into `options`, which must therefore outlive the array; the two text functions
// pass a default object for this.
std::array<cli::Flag, 1> flagsOf(Options& options) {
  return {{{"user", "check that the client entry is for `username`", &options.user}}};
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
  return cli::usageText(program, "[-user username] entry", flagsOf(defaults));
}

}  // namespace qpv
