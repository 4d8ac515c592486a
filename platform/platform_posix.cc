// The seam on Linux and other POSIX systems; the random source has a file of
// its own per system call (random_getrandom.cc, random_getentropy.cc).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/prctl.h>
#include <sys/sysinfo.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/file_posix.h"
#include "platform/linux_memory.h"
#include "platform/native_system.h"
#include "platform/system_error.h"
#include "platform/written_extent.h"

namespace platform {
namespace {

// Waits until a descriptor that was not ready can take bytes again. A
// failure is left for the next write to report.
void awaitWritable(int descriptor) {
  pollfd ready{descriptor, POLLOUT, 0};
  while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

std::optional<std::uint64_t> filePosition(int descriptor) {
  const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
  if (position < 0) return std::nullopt;
  return static_cast<std::uint64_t>(position);
}

// Goes on after a write that the system cut short, until all is written.
// A non-blocking descriptor that is full (a pipe read late) is waited for,
// so that a slow reader never gets half an entry. With `extent`, each part
// that the system takes is noted there.
base::Status writeAll(int descriptor, std::string_view bytes, std::string_view name, WrittenExtent* extent = nullptr) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        awaitWritable(descriptor);
        continue;
      }
      return posixError("write " + std::string(name), errno);
    }
    if (written == 0) return base::Error{"short write"};
    if (extent != nullptr) extent->took(filePosition(descriptor), static_cast<std::uint64_t>(written));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The size of the file that the descriptor writes to; nothing when that is
// not a regular file.
std::optional<std::uint64_t> regularFileSize(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

// Where a write through the descriptor puts its bytes: at the file
// position, or at the end of a file opened to append.
std::optional<std::uint64_t> writePosition(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0) return std::nullopt;
  return (flags & O_APPEND) != 0 ? regularFileSize(descriptor) : filePosition(descriptor);
}

// Cuts the file off at `start` and puts its position there; false when the
// file could not be cut.
bool cutTo(int descriptor, std::uint64_t start) {
  int cut;
  while ((cut = ::ftruncate(descriptor, static_cast<off_t>(start))) != 0 && errno == EINTR) {
  }
  if (cut != 0) return false;
  ::lseek(descriptor, static_cast<off_t>(start), SEEK_SET);
  return true;
}

#if defined(__linux__)
// Far more than /proc/meminfo, /proc/self/mountinfo or a cgroup's file
// holds, even on a host with thousands of mounts.
constexpr std::size_t kMaxProcFileSize = std::size_t{16} << 20;

// A whole file under /proc or /sys, or nothing when it cannot be opened or
// read.
std::optional<std::string> readProcFile(const std::string& path) {
  const base::Result<FileText> text = readWholeFile(path, kMaxProcFileSize);
  if (!text.ok() || !std::holds_alternative<base::Secret>(text.value())) return std::nullopt;
  return std::string(base::view(std::get<base::Secret>(text.value())));
}

// The free and buffer memory that sysinfo(2) reports, for a system without
// /proc.
std::optional<std::uint64_t> sysinfoAvailable() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  return (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
}
#endif

}  // namespace

NativeSystem::NativeSystem(int argc, char** argv) : argc_(argc), argv_(argv) {
  arguments_.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments_.push_back(base::secretFrom(argv[i]));
}

NativeSystem::~NativeSystem() = default;

base::Status NativeSystem::writeOutput(std::string_view bytes) {
  // Where the bytes go, read before the write and after each part, so that
  // a write that fails is cut off again when nothing else wrote meanwhile.
  WrittenExtent extent(writePosition(STDOUT_FILENO));
  const base::Status written = writeAll(STDOUT_FILENO, bytes, "/dev/stdout", &extent);
  if (written.ok()) return written;
  const std::optional<std::uint64_t> start = extent.cutBackTo(regularFileSize(STDOUT_FILENO));
  return extent.failure(written.error(), start && cutTo(STDOUT_FILENO, *start));
}

bool NativeSystem::inputIsOutput() {
  struct stat input {};
  struct stat output {};
  return ::fstat(STDIN_FILENO, &input) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(input.st_mode) &&
         S_ISREG(output.st_mode) && input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

void NativeSystem::writeError(std::string_view bytes) { (void)writeAll(STDERR_FILENO, bytes, "/dev/stderr"); }

LocalTime NativeSystem::localTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::uint64_t NativeSystem::availableMemory() {
#if defined(__linux__)
  return memoryForRun(readProcFile, sysinfoAvailable());
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
#endif
}

void scrubArgumentsInPlace(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::memset(argv[i], 0, std::strlen(argv[i]));
}

std::size_t NativeSystem::processorCount() {
#if defined(__linux__)
  // A set as large as the kernel's, which may exceed CPU_SETSIZE: the call
  // fails with EINVAL on a set too small, and is tried with one twice as
  // large.
  for (std::size_t count = CPU_SETSIZE; count <= (std::size_t{1} << 20); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(count);
    const int got = ::sched_getaffinity(0, size, set);
    const int error = errno;
    const int processors = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) return processors > 0 ? static_cast<std::size_t>(processors) : 1;
    if (error != EINVAL) break;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

void NativeSystem::scrubArguments(std::size_t first) {
  for (std::size_t i = first; i < static_cast<std::size_t>(argc_); ++i) {
    std::memset(argv_[i], 0, std::strlen(argv_[i]));
  }
}

void holdClosedStandardDescriptors() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower ones are open, so the open takes this number.
    if (::open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY) != descriptor) ::_exit(127);
  }
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void ignoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

void endOnConsoleInterrupts() {}

// Neither call fails when it only takes away.
void keepMemoryToItself() {
#if defined(__linux__)
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
}

}  // namespace platform
