// Where the bytes of one write went, so that a write to a regular file that
// fails part-way can be taken back and the file keeps whole lines only.
// Portable, so that the rule is tested everywhere; each platform file reads
// the positions and the size from the system and does the cutting.
//
// The position is read before the first part and after each part. The
// bytes are cut off only when these positions account for exactly the
// bytes the write put there, and they still end the file; any other
// writer's bytes through the same open file, before, between or after the
// parts, leave the file as it is. One race stays open: another writer,
// through this open file or another, that appends after the size is read
// and before the cut loses its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace platform {

// What follows a failed write's message when part of it stays.
inline constexpr std::string_view kPartStays = "; part of this line stays in the output";

class WrittenExtent {
 public:
  // `start` is where the bytes go: the file's position before the first
  // part (its size for a file opened to append); std::nullopt when the
  // system could not say.
  explicit WrittenExtent(std::optional<std::uint64_t> start) : start_(start), end_(start) {}

  // After the system took `count` bytes (at least one) and left the file's
  // position at `end`, std::nullopt when it could not say.
  void took(std::optional<std::uint64_t> end, std::uint64_t count);

  // Where the file is cut back to once the write has failed and the file's
  // size is `size` (std::nullopt when it is no regular file or the system
  // could not say): the start, when the bytes taken lie in one piece from
  // there to the end of the file. Nothing when no byte was taken, or when
  // that cannot be told.
  std::optional<std::uint64_t> cutBackTo(std::optional<std::uint64_t> size) const;

  // The failure that `error` reports: with kPartStays after its message
  // when bytes were taken and not `cut` off again.
  base::Error failure(const base::Error& error, bool cut) const;

 private:
  std::optional<std::uint64_t> start_;
  std::optional<std::uint64_t> end_;  // where the parts end, while they lie in one piece from start_
  std::uint64_t taken_ = 0;
};

}  // namespace platform
