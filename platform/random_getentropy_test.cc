// The getentropy(3) random source against a stand-in for the call, which
// this program defines in place of the C library's: it fails as told a
// number of times, then fills the buffer with one byte value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/native_system.h"

namespace {

int failuresLeft = 0;
int failWith = 0;
int calls = 0;

}  // namespace

extern "C" int getentropy(void* buffer, std::size_t length) {
  ++calls;
  if (failuresLeft > 0) {
    --failuresLeft;
    errno = failWith;
    return -1;
  }
  std::memset(buffer, 0x5a, length);
  return 0;
}

namespace platform {
namespace {

TEST(GetentropySource, AsksAgainWhenASignalInterruptsItAndOnlyThen) {
  struct Case {
    int error;
    int failures;
    int calls;
    std::string failure;  // empty: the buffer filled
  };
  const Case cases[] = {
      {EINTR, 3, 4, ""},
      {EIO, 1, 1, "getentropy: Input/output error"},
  };
  for (const Case& c : cases) {
    failWith = c.error;
    failuresLeft = c.failures;
    calls = 0;
    NativeSystem system(0, nullptr);
    std::vector<std::uint8_t> buffer(100, 0);
    const base::Result<std::size_t> got = system.readRandom(buffer);
    EXPECT_EQ(calls, c.calls) << c.error;
    if (c.failure.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got.value(), buffer.size());
      EXPECT_EQ(buffer, std::vector<std::uint8_t>(100, 0x5a));
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message, c.failure);
    }
  }
}

}  // namespace
}  // namespace platform
