#include "base/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__GLIBC__) || defined(_WIN32)
#include <malloc.h>  // malloc_usable_size, _msize
#endif

// This test program replaces the global allocation functions, so that it can
// look into every block as it is freed.
namespace {

constexpr std::string_view kMarker = "marker-2f9c41d7-of-a-secret";

struct FreedBlocks {
  bool watching = false;
  int withMarker = 0;     // freed blocks that still held the marker
  int ofUnknownSize = 0;  // freed blocks that could not be looked into
};
FreedBlocks freed;

// The usable size of a block from malloc, where the C library can tell.
std::size_t usableSize(void* block) {
#if defined(__GLIBC__)
  return malloc_usable_size(block);
#elif defined(_WIN32)
  return _msize(block);
#else
  (void)block;
  return 0;
#endif
}

void inspect(void* block, std::size_t size) {
  if (!freed.watching || block == nullptr) return;
  if (size == 0) {
    ++freed.ofUnknownSize;
    return;
  }
  const char* bytes = static_cast<const char*>(block);
  if (std::search(bytes, bytes + size, kMarker.begin(), kMarker.end()) != bytes + size) ++freed.withMarker;
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept {
  inspect(block, block == nullptr ? 0 : usableSize(block));
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t size) noexcept {
  inspect(block, size);
  std::free(block);
}
void operator delete[](void* block, std::size_t size) noexcept { operator delete(block, size); }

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

// Grows a container that holds the marker several times, moves it and lets
// it go; returns how many freed blocks still held the marker.
template <class Bytes>
int markedBlocksLeftBy() {
  freed = FreedBlocks{};
  freed.watching = true;
  {
    Bytes bytes(kMarker.begin(), kMarker.end());
    for (int i = 0; i < 6; ++i) {  // 64 markers in the end
      const Bytes copy = bytes;
      bytes.insert(bytes.end(), copy.begin(), copy.end());
    }
    Bytes moved = std::move(bytes);
    bytes = Bytes(kMarker.begin(), kMarker.end());
    bytes = moved;  // a copy, then both go
  }
  freed.watching = false;
  return freed.withMarker;
}

TEST(Secret, NoFreedBlockHoldsItsBytes) {
  // The control: a string frees blocks with the marker inside, so the check
  // can see a secret that was left behind.
  const int leftByString = markedBlocksLeftBy<std::string>();
  if (freed.ofUnknownSize > 0) {
    GTEST_SKIP() << "this platform tells neither the size of a freed block nor its usable size";
  }
  EXPECT_GT(leftByString, 0);
  EXPECT_EQ(markedBlocksLeftBy<Secret>(), 0);
  EXPECT_EQ(freed.ofUnknownSize, 0);
}

}  // namespace
}  // namespace base
