#include "base/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "testing/freed_blocks.h"

namespace base {
namespace {

constexpr std::string_view kMarker = "marker-2f9c41d7-of-a-secret";

TEST(Wiped, LeavesOnlyZerosWhereItLived) {
  struct Block {
    std::uint8_t bytes[64];
  };
  alignas(Wiped<Block>) unsigned char storage[sizeof(Wiped<Block>)];
  auto* wiped = new (storage) Wiped<Block>();
  std::fill(std::begin((*wiped)->bytes), std::end((*wiped)->bytes), 0xA5);
  wiped->~Wiped<Block>();
  EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char b) { return b == 0; }));
}

TEST(Secret, HoldsBytesAsGiven) {
  const Secret secret = secretFrom(std::string_view("pa\0ss", 5));
  EXPECT_EQ(view(secret), std::string_view("pa\0ss", 5));
}

// Grows a container that holds the marker several times, moves it and lets
// it go.
template <class Bytes>
test::FreedBlocks blocksFreedBy() {
  return test::freedBlocksDuring(kMarker, [] {
    Bytes bytes(kMarker.begin(), kMarker.end());
    for (int i = 0; i < 6; ++i) {  // 64 markers in the end
      const Bytes copy = bytes;
      bytes.insert(bytes.end(), copy.begin(), copy.end());
    }
    Bytes moved = std::move(bytes);
    bytes = Bytes(kMarker.begin(), kMarker.end());
    bytes = moved;  // a copy, then both go
  });
}

TEST(Secret, NoFreedBlockHoldsItsBytes) {
  // The control: a string frees blocks with the marker inside, so the check
  // can see a secret that was left behind.
  const test::FreedBlocks byString = blocksFreedBy<std::string>();
  if (byString.ofUnknownSize > 0) {
    GTEST_SKIP() << "this platform tells neither the size of a freed block nor its usable size";
  }
  EXPECT_GT(byString.withMarker, 0);
  const test::FreedBlocks bySecret = blocksFreedBy<Secret>();
  EXPECT_EQ(bySecret.withMarker, 0);
  EXPECT_EQ(bySecret.ofUnknownSize, 0);
}

}  // namespace
}  // namespace base
