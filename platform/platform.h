// The seam between the program and the operating system: random bytes,
// standard output and standard error, the local time, the memory available
// to a run, and the process's argument memory. Everything above it is plain
// C++; tests put fakes in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "base/secret.h"

namespace platform {

struct LocalTime {
  int year, month, day;      // month and day count from 1
  int hour, minute, second;  // 24-hour clock
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;

  // Reads from the system's cryptographically secure random source into the
  // start of buffer and says how many bytes came, at least one; or fails
  // with the source's own words.
  // REQUIRES: !buffer.empty()
  virtual base::Result<std::size_t> readRandom(std::span<std::uint8_t> buffer) = 0;
};

// Fills the whole buffer, asking again for the rest after a short read. A
// buffer of zero bytes asks nothing.
base::Status fillRandom(RandomSource& source, std::span<std::uint8_t> buffer);

// What readFile found at a path: the whole of the file, or a terminal,
// which it opened without making it the controlling terminal and left
// unread (on Windows a console: CONIN$, CON or any other console handle).
struct Terminal {};
using FileText = std::variant<base::Secret, Terminal>;

class System : public RandomSource {
 public:
  // Whether the random source can be had at all, drawing nothing from it:
  // fails with the words readRandom would fail with when the source cannot
  // be loaded (on Windows, ProcessPrng of bcryptprimitives.dll); where
  // nothing is loaded it always succeeds.
  virtual base::Status checkRandomSource() = 0;

  // Writes all of bytes to standard output. A failure reads "write
  // /dev/stdout: " and the system's description of the error, "short write"
  // when the system accepts nothing without reporting an error, or "invalid
  // argument" when the process has no standard output. When standard output
  // is a regular file and nothing else wrote to it meanwhile, the part of
  // `bytes` that a failed call wrote is cut off again: the file keeps no
  // part of a line (written_extent.h has the rule, and the race it leaves
  // open). When part of them stays, the failure says so: "; part of this
  // line stays in the output" follows the system's words.
  virtual base::Status writeOutput(std::string_view bytes) = 0;

  // Whether standard input and standard output are one regular file (the
  // same device and inode; on Windows the same volume and file index), so
  // that what is written would be read back.
  virtual bool inputIsOutput() = 0;

  // Writes all of bytes to standard error; a failure there goes unreported.
  virtual void writeError(std::string_view bytes) = 0;

  virtual LocalTime localTime() = 0;

  // The memory in bytes that a run may use now, without swapping: on Linux
  // the least of MemAvailable of /proc/meminfo (or, without it, the free
  // and buffer memory) and the room that the memory limits of the process's
  // cgroups leave (linux_memory.h); on Windows the available physical
  // memory. On other POSIX systems it is the physical memory, all of it,
  // used or not. UINT64_MAX when the system cannot say.
  virtual std::uint64_t availableMemory() = 0;

  // The processors that this process may run on, at least 1: on Linux its
  // CPU affinity, on Windows the process's affinity mask; elsewhere the
  // processors online.
  virtual std::size_t processorCount() = 0;

  // Overwrites the arguments from index `first` on (the program name is 0)
  // in the process's own argument memory, so that passwords linger less in
  // the process list. The copies the program works with stay intact.
  virtual void scrubArguments(std::size_t first) = 0;

  // The whole of the file at path, in the wiping type (it may hold
  // passwords), or Terminal when the path names one; nothing of a terminal
  // is read. Fails in the system's words ("open PATH: ...", "read PATH:
  // ..."), and with "read PATH: the file holds more than MAX bytes" past
  // maxBytes.
  virtual base::Result<FileText> readFile(std::string_view path, std::size_t maxBytes) = 0;
  // Whether path names the file that standard input reads: the same device
  // and inode (on Windows, volume and file index). A closed standard input
  // reads no file.
  virtual bool isStandardInput(std::string_view path) = 0;
};

// The failure of readFile past its bound.
base::Error fileTooLarge(std::string_view path, std::size_t maxBytes);

}  // namespace platform
