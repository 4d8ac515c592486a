// Where the bytes of one write to a regular file went, so that a write
// that fails part-way can be taken back and the file keeps whole lines
// only. Portable, so that the rule is tested everywhere; the platform files
// ask the system for the positions and sizes and do the cutting.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/result.h"

namespace platform {

class WrittenExtent {
 public:
  // After the system took `count` bytes (at least one) and left the file's
  // position at `end`: std::nullopt when it could not say. A part that does
  // not begin where the one before it ended (another writer's bytes came
  // between them) makes the extent unknown.
  void took(std::optional<std::uint64_t> end, std::uint64_t count);

  // Where the file is cut back to once the write has failed and the file's
  // size is `size`: where the bytes began, when they lie in one piece at the
  // end of the file, so that nothing else wrote to it meanwhile. Nothing
  // when no byte was taken, or when that cannot be told.
  std::optional<std::uint64_t> cutBackTo(std::optional<std::uint64_t> size) const;

 private:
  std::optional<std::uint64_t> start_;
  std::optional<std::uint64_t> end_;
  bool known_ = true;
};

// What writing to a file that may be cut back asks of the system.
struct CuttableFile {
  // Writes all of the bytes, noting in the extent each part that the system
  // takes, a part taken before a failure too.
  std::function<base::Status(WrittenExtent& extent)> write;
  // The file's size, when it is a regular file; else nothing.
  std::function<std::optional<std::uint64_t>()> regularSize;
  // Cuts the file off at `start` and puts its position there.
  std::function<void(std::uint64_t start)> cutTo;
};

// Writes, and when the file is a regular file and the write fails, cuts off
// again what it put there, unless another writer's bytes lie beyond it: the
// file keeps whole writes only, and a later write through the same
// descriptor goes on where this one began.
base::Status writeWholeOrNothing(const CuttableFile& file);

}  // namespace platform
