// The system's random source on Linux: getrandom(2), which blocks only until
// the kernel's generator is first seeded.
#include <sys/random.h>

#include <cerrno>

#include "platform/native_system.h"
#include "platform/system_error.h"

namespace platform {

// A system call: nothing to load.
base::Status NativeSystem::checkRandomSource() { return {}; }

base::Result<std::size_t> NativeSystem::readRandom(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t got = getrandom(buffer.data(), buffer.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return posixError("getrandom", errno);
  }
}

}  // namespace platform
