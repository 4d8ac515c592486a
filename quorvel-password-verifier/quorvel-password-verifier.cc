// quorvel-password-verifier: says whether a password, read from the
// terminal or standard input, matches a password entry or client entry of a
// group configuration.
#include "cli/program_start.h"
#include "quorvel-password-verifier/driver.h"

int main(int argc, char** argv) {
  // The answer is the exit status, whatever becomes of standard error.
  return cli::startProgram(argc, argv, {qpv::run, qpv::outOfMemory}, cli::BrokenPipe::kFailsTheWrite);
}
