// The whole-file read on POSIX systems, at a small bound: a file of the
// bound's size is read, one of a byte more refused, as is endless input.
#include "platform/file_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <variant>

namespace platform {
namespace {

TEST(NativeReadFile, ReadsUpToTheBoundAndNoMore) {
  // With bound 10000 the reader's buffer grows from 4096 to 8192 to 10001 bytes, so these sizes
  // also cover reads across its growth; with bound 8 it starts at 9.
  const struct { std::size_t size, bound; } cases[] = {{0, 8}, {8, 8}, {9, 8}, {10000, 10000}, {10001, 10000}};
  for (const auto& c : cases) {
    char path[] = "/tmp/qpg-read-file-XXXXXX";
    // mkstemp writes the chosen name over the X's, so path must be a writable array, set anew for
    // each case.
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    std::string bytes(c.size, '\0');
    // A period of 26 does not divide 4096, so a block put at the wrong offset would show.
    for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(file);
    const base::Result<FileText> text = readWholeFile(path, c.bound);
    if (c.size <= c.bound) {
      ASSERT_TRUE(text.ok()) << c.size << ": " << text.error().message;
      ASSERT_TRUE(std::holds_alternative<base::Secret>(text.value())) << c.size;
      EXPECT_EQ(base::view(std::get<base::Secret>(text.value())), bytes) << c.size;
    } else {
      ASSERT_FALSE(text.ok()) << c.size;
      EXPECT_EQ(text.error().message,
                std::string("read ") + path + ": the file holds more than " + std::to_string(c.bound) + " bytes");
    }
    unlink(path);
  }
  // /dev/zero has no end and no useful size, so only the count of bytes read can stop the reader:
  // at bound 8, the ninth.
  for (const std::size_t bound : {std::size_t{8}, std::size_t{10000}}) {
    const base::Result<FileText> endless = readWholeFile("/dev/zero", bound);
    ASSERT_FALSE(endless.ok()) << bound;
    EXPECT_EQ(endless.error().message, "read /dev/zero: the file holds more than " + std::to_string(bound) + " bytes");
  }
}

}  // namespace
}  // namespace platform
