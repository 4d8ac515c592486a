// The arguments overwritten where the process keeps them, without a copy:
// what main does when copying them ran out of memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/native_system.h"

namespace {

TEST(ScrubArgumentsInPlace, ZerosEveryArgumentAfterTheProgramName) {
  using namespace std::string_literals;
  std::vector<std::string> texts = {"qpg", "-user", "", "hunter2", "x"};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  platform::scrubArgumentsInPlace(static_cast<int>(texts.size()), argv.data());
  EXPECT_EQ(texts[0], "qpg");
  EXPECT_EQ(texts[1], "\0\0\0\0\0"s);
  EXPECT_EQ(texts[2], "");
  EXPECT_EQ(texts[3], "\0\0\0\0\0\0\0"s);
  EXPECT_EQ(texts[4], "\0"s);
}

}  // namespace
