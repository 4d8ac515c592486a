// quorvel-password-generator: turns passwords given on the command line or
// read from standard input into the salted password entries of a group
// configuration, one JSON line each.
#include "platform/native_system.h"
#include "platform/password_input.h"
#include "quorvel-password-generator/driver.h"

int main(int argc, char** argv) {
  platform::NativeSystem system(argc, argv);
  platform::NativePasswordSource input;
  return qpg::run(system.arguments(), system, input);
}
