// quorvel-password-verifier: says whether a password, read from the
// terminal or standard input, matches a password entry or client entry of a
// group configuration.
#include <new>

#include "platform/native_system.h"
#include "platform/password_input.h"
#include "quorvel-password-verifier/driver.h"

int main(int argc, char** argv) {
  platform::holdClosedStandardDescriptors();
  // The twin that the tests read through /proc leaves this out.
#if !defined(QPG_MEMORY_READABLE)
  platform::keepMemoryToItself();
#endif
  // The answer is the exit status, whatever becomes of standard error: a
  // reader that has gone or a full file fails the write, not the process;
  // and an interrupted check never ends with a match's status.
  platform::ignoreBrokenPipes();
  platform::ignoreFileSizeLimitSignal();
  platform::endInterruptsWithTheirStatus();
  try {
    platform::NativeSystem system(argc, argv);
    platform::NativePasswordSource passwords;
    return qpv::run(system.arguments(), system, passwords);
  } catch (const std::bad_alloc&) {
    // Copying the arguments ran out of memory; their copies are gone again.
    platform::NativeSystem bare;
    return qpv::outOfMemory(bare);
  }
}
