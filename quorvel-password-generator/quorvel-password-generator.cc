// quorvel-password-generator: turns passwords given on the command line or
// read from standard input into the salted password entries of a group
// configuration, one JSON line each.
#include <new>

#include "platform/native_system.h"
#include "platform/password_input.h"
#include "quorvel-password-generator/driver.h"

int main(int argc, char** argv) {
  platform::holdClosedStandardDescriptors();
  // The twin that the tests read through /proc leaves this out.
#if !defined(QPG_MEMORY_READABLE)
  platform::keepMemoryToItself();
#endif
  // A full file is a failed write, reported, not the end of the process.
  // SIGPIPE keeps its default: a filter whose reader is gone ends by it.
  platform::ignoreFileSizeLimitSignal();
  platform::endInterruptsWithTheirStatus();
  try {
    platform::NativeSystem system(argc, argv);
    platform::NativePasswordSource input;
    return qpg::run(system.arguments(), system, input);
  } catch (const std::bad_alloc&) {
    // Copying or reading the arguments ran out of memory; their copies are
    // gone again.
    platform::NativeSystem bare;
    return qpg::outOfMemory(bare);
  }
}
