// The system's random source behind the seam, in whichever variant this
// build has (getrandom or getentropy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/native_system.h"

namespace platform {
namespace {

TEST(NativeRandom, FillsABufferOfMoreThanOneGetentropyPiece) {
  NativeSystem system(0, nullptr);
  std::vector<std::uint8_t> buffer(1000, 0);
  ASSERT_TRUE(fillRandom(system, buffer).ok());
  // 125 zero bytes in a row from the system's source would take luck beyond
  // belief; a call that left a piece of the buffer unfilled leaves zeros.
  for (std::size_t start = 0; start < buffer.size(); start += 125) {
    const std::span<const std::uint8_t> part(buffer.data() + start, 125);
    EXPECT_FALSE(std::all_of(part.begin(), part.end(), [](std::uint8_t b) { return b == 0; })) << start;
  }
}

}  // namespace
}  // namespace platform
