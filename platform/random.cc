/*
 * Fills a buffer completely from a source that may give fewer bytes than asked, and passes the
 * source's own error on unchanged.
 */
#include "platform/platform.h"

namespace platform {

base::Status fillRandom(RandomSource& source, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    base::Result<std::size_t> got = source.readRandom(buffer);
    if (!got.ok()) return got.error();
    // Zero would loop forever, and a count beyond the buffer would make subspan undefined.
    if (got.value() == 0 || got.value() > buffer.size()) {
      return base::Error{"random source returned " + std::to_string(got.value()) + " bytes"};
    }
    buffer = buffer.subspan(got.value());
  }
  return {};
}

}  // namespace platform
