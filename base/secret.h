// Secrets: a password, and everything from which it can be tested without
// the work of the iterations (an HMAC key block, its pads, the inner and
// outer midstates, the U values of a block in progress, a bcrypt key
// buffer). They live in memory that is wiped before it is freed, or in
// objects that wipe themselves when they go, so that every path wipes them.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace base {

// Overwrites memory with zeros in a way that the compiler cannot drop. One
// implementation per platform: wipe_posix.cc, wipe_windows.cc.
void secureWipe(void* data, std::size_t size);

// An allocator whose deallocation wipes what it frees, so that no growth,
// move or temporary of a container leaves a copy of a secret behind.
template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    secureWipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }

  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// The bytes of a secret. A vector rather than a std::string: a string keeps
// a short text (most real passwords) inside the string object itself, out
// of the allocator's reach, and a move leaves those bytes where they were.
using Secret = std::vector<char, WipingAllocator<char>>;

inline std::string_view view(const Secret& secret) { return {secret.data(), secret.size()}; }
inline Secret secretFrom(std::string_view text) { return Secret(text.begin(), text.end()); }

// When the scope it lives in ends, overwrites the stack below the scope's
// frame, as deep as the functions that the scope called went. A secret that
// a library left in its own frame goes with them: nettle's SHA-256
// compression keeps the block it compresses there (byte for byte on a
// big-endian processor). The functions are a few kilobytes deep at most.
class StackWipe {
 public:
  StackWipe() = default;
  StackWipe(const StackWipe&) = delete;
  StackWipe& operator=(const StackWipe&) = delete;
  ~StackWipe() { wipeBelow(); }

 private:
  [[gnu::noinline]] static void wipeBelow() {
    unsigned char region[16 * 1024];
    secureWipe(region, sizeof region);
    asm volatile("" : : "r"(region) : "memory");
  }
};

// A plain value (a digest state, a key block) that is wiped when it goes out
// of scope, on every path out of it.
template <class T>
class Wiped {
  static_assert(std::is_trivially_copyable_v<T>, "wiping must be able to overwrite every byte");

 public:
  Wiped() : value_{} {}
  explicit Wiped(const T& value) : value_(value) {}
  ~Wiped() { secureWipe(&value_, sizeof value_); }

  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;

  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_;
};

}  // namespace base
