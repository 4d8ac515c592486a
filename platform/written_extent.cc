/*
 * Tracks the parts of one write as a single run of bytes and, when the write fails, cuts that run
 * off if it still ends the file.
 */
#include "platform/written_extent.h"

namespace platform {

void WrittenExtent::took(std::optional<std::uint64_t> end, std::uint64_t count) {
  if (!known_) return;
  // After a run ending at 404, a part of 50 must end at 454; an end of 500 puts its start at 450,
  // and the extent stays unknown from then on.
  if (!end || *end < count || (end_ && *end - count != *end_)) {
    known_ = false;
    return;
  }
  if (!start_) start_ = *end - count;
  end_ = end;
}

std::optional<std::uint64_t> WrittenExtent::cutBackTo(std::optional<std::uint64_t> size) const {
  if (!known_ || !start_ || !size || *size != *end_) return std::nullopt;
  return start_;
}

base::Status writeWholeOrNothing(const CuttableFile& file) {
  WrittenExtent extent;
  base::Status written = file.write(extent);
  if (written.ok()) return written;
  if (const std::optional<std::uint64_t> start = extent.cutBackTo(file.regularSize())) file.cutTo(*start);
  return written;
}

}  // namespace platform
