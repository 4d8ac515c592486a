// How both programs start, before their drivers: the process set up in one
// order, the real system and password source made, and the driver run.
#pragma once

#include <new>
#include <span>

#include "base/secret.h"
#include "platform/native_system.h"
#include "platform/password_input.h"
#include "platform/platform.h"

namespace cli {

// What a write to a pipe whose reader has gone does.
enum class BrokenPipe {
  kEndsTheProcess,  // SIGPIPE's default: a filter whose reader is gone ends by it
  kFailsTheWrite,   // SIGPIPE ignored: the write fails, and the exit status stays the program's
};

// A command's driver: its run, and its report of memory that ran out before
// the run began.
struct Driver {
  int (*run)(std::span<const base::Secret> arguments, platform::System& system, platform::PasswordSource& passwords);
  int (*outOfMemory)(platform::System& system);
};

// Sets the process up and runs the driver on the real system; returns the
// exit status. Set up, in this order: the closed standard descriptors held,
// the memory kept to the process, the broken pipe as `brokenPipe` says, a
// full file a failed write, and Windows' interrupts ending with their own
// status. Inline, so that it is compiled with each program: the readable
// twin, built with QPG_MEMORY_READABLE for the tests that read its memory
// through /proc, leaves keepMemoryToItself out.
inline int startProgram(int argc, char** argv, Driver driver, BrokenPipe brokenPipe) {
  platform::holdClosedStandardDescriptors();
#if !defined(QPG_MEMORY_READABLE)
  platform::keepMemoryToItself();
#endif
  if (brokenPipe == BrokenPipe::kFailsTheWrite) platform::ignoreBrokenPipes();
  platform::ignoreFileSizeLimitSignal();
  platform::endOnConsoleInterrupts();
  try {
    platform::NativeSystem system(argc, argv);
    platform::NativePasswordSource passwords;
    return driver.run(system.arguments(), system, passwords);
  } catch (const std::bad_alloc&) {
    // Copying or reading the arguments ran out of memory; their copies are
    // gone again, and the originals go before anything is written.
    platform::scrubArgumentsInPlace(argc, argv);
    platform::NativeSystem bare;
    return driver.outOfMemory(bare);
  }
}

}  // namespace cli
