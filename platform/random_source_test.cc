// The POSIX random source against a stand-in for its system call
// (testing/random_stand_in.h).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/native_system.h"
#include "testing/random_stand_in.h"

namespace {

// Set anew for each case, so nothing carries over: the failures still to come, the errno each one
// reports, and the calls made so far.
int failuresLeft = 0;
int failWith = 0;
int calls = 0;

}  // namespace

// Counts a call before deciding its outcome, so failed calls count too: three failures and the
// success after them make 4. A result of 0 lets the call go through.
int test::stand_in::failureOfThisCall() {
  ++calls;
  if (failuresLeft == 0) return 0;
  --failuresLeft;
  return failWith;
}

namespace platform {
namespace {

TEST(RandomSourceCall, AsksAgainWhenASignalInterruptsItAndOnlyThen) {
  struct Case {
    int error;
    int failures;
    int calls;
    std::string failure;  // empty: the buffer filled
  };
  // EINTR must be asked again until it stops, whether once or three times; EIO must end the read
  // after its first call.
  const Case cases[] = {
      {EINTR, 1, 2, ""},
      {EINTR, 3, 4, ""},
      {EIO, 1, 1, std::string(test::stand_in::kCall) + ": Input/output error"},
  };
  for (const Case& c : cases) {
    failWith = c.error;
    failuresLeft = c.failures;
    calls = 0;
    NativeSystem system(0, nullptr);
    std::vector<std::uint8_t> buffer(100, 0);
    const base::Result<std::size_t> got = system.readRandom(buffer);
    EXPECT_EQ(calls, c.calls) << c.error << " " << c.failures;
    if (c.failure.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got.value(), buffer.size());
      EXPECT_EQ(buffer, std::vector<std::uint8_t>(100, test::stand_in::kFill));
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message, c.failure);
    }
  }
}

}  // namespace
}  // namespace platform
