/*
 * Follows a write's parts by position and byte count, and decides from them whether a failed write
 * can be undone.
 */
#include "platform/written_extent.h"

#include <string>

namespace platform {

void WrittenExtent::took(std::optional<std::uint64_t> end, std::uint64_t count) {
  taken_ += count;
  if (!end_) return;
  // From 304, 100 bytes ending at 404 fit; ending at 417 they would start at 317. The first
  // comparison keeps the subtraction from wrapping.
  if (end && *end >= count && *end - count == *end_) {
    end_ = end;
  } else {
    // Final: later parts return early above.
    end_.reset();
  }
}

std::optional<std::uint64_t> WrittenExtent::cutBackTo(std::optional<std::uint64_t> size) const {
  if (taken_ == 0 || !end_ || !size || *size != *end_) return std::nullopt;
  return start_;
}

base::Error WrittenExtent::failure(const base::Error& error, bool cut) const {
  if (taken_ == 0 || cut) return error;
  return base::Error{error.message + std::string(kPartStays)};
}

}  // namespace platform
