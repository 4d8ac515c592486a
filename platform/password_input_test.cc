#include "platform/password_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

// Hands out the chunks in turn, at most as much as the buffer holds, then
// the end of the input.
struct Chunks {
  std::vector<std::string> chunks;
  std::size_t next = 0;
  int reads = 0;

  base::Result<std::size_t> operator()(std::span<char> buffer) {
    ++reads;
    if (next == chunks.size()) return std::size_t{0};
    std::string& chunk = chunks[next];
    const std::size_t count = std::min(buffer.size(), chunk.size());
    std::copy_n(chunk.begin(), count, buffer.begin());
    chunk.erase(0, count);
    if (chunk.empty()) ++next;
    return count;
  }
};

TEST(FirstLine, WithoutItsLineEnd) {
  struct Case {
    std::vector<std::string> chunks;
    std::string line;
  };
  const Case cases[] = {
      {{"secret\n"}, "secret"},
      {{"secret\r\n"}, "secret"},
      {{"secret"}, "secret"},  // no line feed at the end of the input
      {{"\n"}, ""},            // the empty password
      {{"\r\n", "next\n"}, ""},
      {{"a\rb\r\r\n"}, "a\rb\r"},  // one carriage return only, and only before the feed
      {{"first\nsecond\n"}, "first"},
      {{"sp", "lit\r", "\nrest"}, "split"},  // the carriage return came in the chunk before the feed
      {{std::string(" \t x \xff\0y\n", 9)}, std::string(" \t x \xff\0y", 8)},
      {{std::string(1000, 'p') + "\n"}, std::string(1000, 'p')},
  };
  for (const Case& c : cases) {
    Chunks chunks{c.chunks};
    const base::Result<base::Secret> line = readFirstLine(std::ref(chunks));
    ASSERT_TRUE(line.ok()) << line.error().message;
    EXPECT_EQ(base::view(line.value()), c.line) << testing::PrintToString(c.chunks);
  }
}

TEST(FirstLine, StopsReadingAtTheLineFeed) {
  Chunks chunks{{"pw\n", "never read"}};
  ASSERT_TRUE(readFirstLine(std::ref(chunks)).ok());
  EXPECT_EQ(chunks.reads, 1);
}

TEST(FirstLine, Failures) {
  Chunks empty;
  const base::Result<base::Secret> none = readFirstLine(std::ref(empty));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "standard input is empty");

  const base::Result<base::Secret> failed = readFirstLine(
      [](std::span<char>) -> base::Result<std::size_t> { return base::Error{"read /dev/stdin: Input/output error"}; });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "read /dev/stdin: Input/output error");
}

}  // namespace
}  // namespace platform
