#include "testing/freed_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__) || defined(_WIN32)
#include <malloc.h>  // malloc_usable_size, _msize
#endif

namespace {

struct Watch {
  bool on = false;
  std::string_view marker;
  test::FreedBlocks seen;
};
Watch watch;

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
  if (!watch.on || block == nullptr) return;
  if (size == 0) {
    ++watch.seen.ofUnknownSize;
    return;
  }
  const char* bytes = static_cast<const char*>(block);
  if (std::search(bytes, bytes + size, watch.marker.begin(), watch.marker.end()) != bytes + size) {
    ++watch.seen.withMarker;
  }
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

namespace test {

FreedBlocks freedBlocksDuring(std::string_view marker, const std::function<void()>& call) {
  watch = Watch{true, marker, {}};
  call();
  watch.on = false;
  return watch.seen;
}

}  // namespace test
