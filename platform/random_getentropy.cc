// The system's random source where getentropy(3) is the call for it (macOS,
// the BSDs). It fills at most 256 bytes a call; fillRandom asks again for
// the rest.
#include <unistd.h>
#ifdef __APPLE__
#include <sys/random.h>
#endif

#include <algorithm>
#include <cerrno>

#include "platform/native_system.h"
#include "platform/system_error.h"

namespace platform {

// A call of the C library: nothing to load.
base::Status NativeSystem::checkRandomSource() { return {}; }

base::Result<std::size_t> NativeSystem::readRandom(std::span<std::uint8_t> buffer) {
  constexpr std::size_t kMostPerCall = 256;
  const std::size_t piece = std::min(buffer.size(), kMostPerCall);
  // A call that a signal interrupted is asked again, as getrandom's is.
  while (getentropy(buffer.data(), piece) != 0) {
    if (errno != EINTR) return posixError("getentropy", errno);
  }
  return piece;
}

}  // namespace platform
