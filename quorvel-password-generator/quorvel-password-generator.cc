// quorvel-password-generator: turns passwords given on the command line into
// the salted password entries of a group configuration, one JSON line each.
#include "quorvel-password-generator/driver.h"
#include "quorvel-password-generator/native_system.h"

int main(int argc, char** argv) {
  qpg::NativeSystem system(argc, argv);
  return qpg::run(system.arguments(), system);
}
