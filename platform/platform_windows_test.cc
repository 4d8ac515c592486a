// The Windows seam in this process, where a test can set what the system
// hands it.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/native_system.h"

namespace platform {
namespace {

TEST(NativeSystemWindows, AnInvalidHandleIsNoStandardOutput) {
  NativeSystem system(0, nullptr);
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
  const base::Status invalid = system.writeOutput("x");
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  const base::Status none = system.writeOutput("x");
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message, "invalid argument");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "invalid argument");
}

}  // namespace
}  // namespace platform
