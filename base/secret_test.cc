#include "base/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace base {
namespace {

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

}  // namespace
}  // namespace base
