// quorvel-password-verifier: says whether a password, read from the
// terminal or standard input, matches a password entry or client entry of a
// group configuration.
#include "platform/native_system.h"
#include "platform/password_input.h"
#include "quorvel-password-verifier/driver.h"

int main(int argc, char** argv) {
  platform::NativeSystem system(argc, argv);
  platform::NativePasswordSource passwords;
  return qpv::run(system.arguments(), system, passwords);
}
