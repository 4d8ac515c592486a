// quorvel-password-generator: turns passwords given on the command line or
// read from standard input into the salted password entries of a group
// configuration, one JSON line each.
#include "cli/program_start.h"
#include "quorvel-password-generator/driver.h"

int main(int argc, char** argv) {
  // A filter whose reader is gone ends by SIGPIPE, as filters do.
  return cli::startProgram(argc, argv, {qpg::run, qpg::outOfMemory}, cli::BrokenPipe::kEndsTheProcess);
}
