// The seam on Linux and other POSIX systems; the random source has a file of
// its own per system call (random_getrandom.cc, random_getentropy.cc).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sysinfo.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/native_system.h"
#include "platform/system_error.h"

namespace platform {
namespace {

// Waits until a descriptor that was not ready can take bytes again. A
// failure is left for the next write to report.
void awaitWritable(int descriptor) {
  pollfd ready{descriptor, POLLOUT, 0};
  while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

// Goes on after a write that the system cut short, until all is written.
// A non-blocking descriptor that is full (a pipe read late) is waited for,
// so that a slow reader never gets half an entry.
base::Status writeAll(int descriptor, std::string_view bytes, std::string_view name) {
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
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

#if defined(__linux__)
// The kernel's estimate of the memory that a new program can have without
// swapping, the MemAvailable line of /proc/meminfo ("MemAvailable: N kB");
// none before Linux 3.14, or where /proc is not mounted.
std::optional<std::uint64_t> memAvailable() {
  const int file = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  char text[4096];
  std::size_t length = 0;
  for (ssize_t got; length < sizeof text && (got = ::read(file, text + length, sizeof text - length)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    length += static_cast<std::size_t>(got);
  }
  ::close(file);
  // The line comes third; only the first part of the file is read.
  const std::string_view lines(text, length);
  constexpr std::string_view kName = "MemAvailable:";
  std::size_t found = 0;
  while (found < lines.size() && lines.compare(found, kName.size(), kName) != 0) {
    found = lines.find('\n', found);
    if (found != std::string_view::npos) ++found;
  }
  if (found >= lines.size()) return std::nullopt;
  std::string_view value = lines.substr(found + kName.size());
  value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
  std::uint64_t kilobytes = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), kilobytes);
  const std::string_view unit = value.substr(static_cast<std::size_t>(end - value.data()));
  if (error != std::errc() || unit.substr(0, 4) != " kB\n" || kilobytes > UINT64_MAX / 1024) return std::nullopt;
  return kilobytes * 1024;
}
#endif

}  // namespace

NativeSystem::NativeSystem(int argc, char** argv) : argc_(argc), argv_(argv) {
  arguments_.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments_.push_back(base::secretFrom(argv[i]));
}

NativeSystem::~NativeSystem() = default;

base::Status NativeSystem::writeOutput(std::string_view bytes) { return writeAll(STDOUT_FILENO, bytes, "/dev/stdout"); }

void NativeSystem::writeError(std::string_view bytes) { (void)writeAll(STDERR_FILENO, bytes, "/dev/stderr"); }

LocalTime NativeSystem::localTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::uint64_t NativeSystem::availableMemory() {
#if defined(__linux__)
  if (const std::optional<std::uint64_t> available = memAvailable()) return *available;
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return UINT64_MAX;
  return (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
#endif
}

void NativeSystem::scrubArguments(std::size_t first) {
  for (std::size_t i = first; i < static_cast<std::size_t>(argc_); ++i) {
    std::memset(argv_[i], 0, std::strlen(argv_[i]));
  }
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
