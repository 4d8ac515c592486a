// The real operating system behind the seam, implemented once per platform
// (platform_posix.cc, platform_windows.cc).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/secret.h"
#include "platform/platform.h"

namespace platform {

class NativeSystem final : public System {
 public:
  // Copies the argument vector: on POSIX systems argv as delivered, on
  // Windows the split WTF-8 form of the process's UTF-16 command line.
  NativeSystem(int argc, char** argv);
  // With no arguments at all, allocating nothing: for main to report that
  // the memory ran out while the other one was made.
  NativeSystem() : argc_(0), argv_(nullptr) {}
  ~NativeSystem() override;  // wipes the copies, passwords among them

  NativeSystem(const NativeSystem&) = delete;
  NativeSystem& operator=(const NativeSystem&) = delete;

  std::span<const base::Secret> arguments() const { return arguments_; }

  base::Result<std::size_t> readRandom(std::span<std::uint8_t> buffer) override;
  base::Status checkRandomSource() override;
  base::Status writeOutput(std::string_view bytes) override;
  bool inputIsOutput() override;
  void writeError(std::string_view bytes) override;
  LocalTime localTime() override;
  std::uint64_t availableMemory() override;
  std::size_t processorCount() override;
  void scrubArguments(std::size_t first) override;
  base::Result<FileText> readFile(std::string_view path, std::size_t maxBytes) override;
  bool isStandardInput(std::string_view path) override;

 private:
  int argc_;
  char** argv_;
  // Windows: where each argument begins in the UTF-16 command line.
  std::vector<std::size_t> starts_;
  std::vector<base::Secret> arguments_;
};

// Overwrites every argument after the program's name where the process
// keeps them, copying nothing: for main when copying them ran out of
// memory. On Windows every copy of the command line goes whole.
void scrubArgumentsInPlace(int argc, char** argv);

// Makes sure that no file the program opens takes the number of a closed
// standard descriptor (0, 1 or 2), whose reads or writes would then reach
// it: each closed one is held by /dev/null, opened in the other direction,
// so that every use fails as on a closed descriptor (EBADF). When /dev/null
// cannot be opened, the process exits at once with status 127, writing
// nothing. Called first, before anything is opened. Windows opens no file
// under a standard handle's place: nothing to do there.
void holdClosedStandardDescriptors();

// Ignores SIGPIPE, so that a write to a pipe whose reader has gone fails
// instead of ending the process and the exit status stays the program's.
// Windows has no such signal: nothing to do there.
void ignoreBrokenPipes();

// Ignores SIGXFSZ, so that a write beyond the file-size limit (ulimit -f)
// fails with EFBIG and is reported instead of ending the process. Windows
// has no such signal: nothing to do there.
void ignoreFileSizeLimitSignal();

// Windows: Ctrl+C, Ctrl+Break and a closed console end the process with
// STATUS_CONTROL_C_EXIT at any point of a run, as Windows itself ends it
// (Wine's default gives 0, the verifier's "Password matches"), the
// console's input mode put back first while a prompt holds it
// (console_control_windows.h). A no-op on POSIX systems, where the signal
// ends the process itself.
void endOnConsoleInterrupts();

// Keeps the process's memory, passwords and all, out of core files and away
// from the user's other processes: the core size limit 0, and on Linux the
// process not dumpable (prctl), which also closes its memory, descriptors
// and I/O figures under /proc to them and lets no process of the user
// attach to it. Called at start, before any password is read. Windows has
// no signal that dumps a process, and whatever writes a dump of a crash (a
// debugger, Windows Error Reporting's local dumps, both set up by the user
// or an administrator) could read the running process's memory as well:
// nothing to do there.
void keepMemoryToItself();

}  // namespace platform
