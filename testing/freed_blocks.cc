#include "testing/freed_blocks.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__) || defined(_WIN32)
#include <malloc.h>  // malloc_usable_size, _msize
#endif

namespace {

// The counts are atomic: the call may free blocks on threads of its own,
// which it has ended before it returns.
struct Watch {
  bool on = false;
  std::string_view marker;
  std::atomic<int> withMarker = 0;
  std::atomic<int> ofUnknownSize = 0;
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

// Whether the bytes hold the marker. The whole block is read: a container
// (libc++'s vector) marks the bytes past its size for AddressSanitizer as
// not to be read, and a copy left there is just what this looks for.
#if defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
bool holdsMarker(const char* bytes, std::size_t size, std::string_view marker) {
  for (std::size_t start = 0; start + marker.size() <= size; ++start) {
    std::size_t matched = 0;
    while (matched < marker.size() && bytes[start + matched] == marker.data()[matched]) ++matched;
    if (matched == marker.size()) return true;
  }
  return false;
}

void inspect(void* block, std::size_t size) {
  if (!watch.on || block == nullptr) return;
  if (size == 0) {
    ++watch.ofUnknownSize;
    return;
  }
  if (holdsMarker(static_cast<const char*>(block), size, watch.marker)) ++watch.withMarker;
}

}  // namespace

// Every form of new that frees through the deletes below takes its block from
// malloc, the nothrow ones too: GoogleTest 1.16 allocates with one, and a
// sanitizer's own nothrow new freed here would be a mismatched pair.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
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
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace test {

FreedBlocks freedBlocksDuring(std::string_view marker, const std::function<void()>& call) {
  watch.marker = marker;
  watch.withMarker = 0;
  watch.ofUnknownSize = 0;
  watch.on = true;
  call();
  watch.on = false;
  return {watch.withMarker, watch.ofUnknownSize};
}

}  // namespace test
