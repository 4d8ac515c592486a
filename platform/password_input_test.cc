#include "platform/password_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
      {{"secret"}, "secret"},      // no line feed at the end of the input
      {{"secret\r"}, "secret\r"},  // a carriage return counts unless a line feed follows it
      {{"\n"}, ""},                // the empty password
      {{"\r\n", "next\n"}, ""},
      {{"a\rb\r\r\n"}, "a\rb\r"},  // one carriage return only, and only before the feed
      {{"first\nsecond\n"}, "first"},
      {{"sp", "lit\r", "\nrest"}, "split"},  // the carriage return came in the chunk before the feed
      {{" \t x \xff\x01y\n"}, " \t x \xff\x01y"},
      {{"\xef\xbbpw\n"}, "\xef\xbbpw"},                        // part of a byte order mark is a password's
      {{"p\xef\xbb\xbf\xff\xfe\n"}, "p\xef\xbb\xbf\xff\xfe"},  // the marks' bytes after the start
      {{std::string(1000, 'p') + "\n"}, std::string(1000, 'p')},
  };
  for (const Case& c : cases) {
    Chunks chunks{c.chunks};
    const base::Result<base::Secret> line = readFirstLine(std::ref(chunks));
    ASSERT_TRUE(line.ok()) << line.error().message;
    EXPECT_EQ(base::view(line.value()), c.line) << testing::PrintToString(c.chunks);
  }
}

// An input of `size` bytes of 'p' followed by `tail`, handed out in chunks
// of up to `chunk` bytes; counts what it hands out.
struct Generated {
  std::size_t size;
  std::string tail;
  std::size_t chunk = 4096;
  std::size_t given = 0;
  std::size_t largestAsk = 0;

  base::Result<std::size_t> operator()(std::span<char> buffer) {
    largestAsk = std::max(largestAsk, buffer.size());
    std::size_t count = 0;
    for (; count < std::min(buffer.size(), chunk) && given < size + tail.size(); ++count, ++given) {
      buffer[count] = given < size ? 'p' : tail[given - size];
    }
    return count;
  }
};

TEST(FirstLine, AtMost65536Bytes) {
  constexpr std::size_t kMax = 65536;
  const std::string tooLong = "line 1 is longer than 65536 bytes";
  struct Case {
    std::size_t size;
    std::string tail;
    std::string error;  // empty: the line of `size` bytes
  };
  const Case cases[] = {
      {kMax, "\n", ""},         {kMax, "\r\n", ""},        {kMax, "", ""},          {kMax, "\nmore", ""},
      {kMax, "\r", tooLong},  // no line feed follows: the carriage return counts
      {kMax, "\rx\n", tooLong}, {kMax + 1, "\n", tooLong}, {kMax + 1, "", tooLong}, {kMax - 1, "\r\r\n", ""},
  };
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}, std::size_t{100000}}) {
    for (const Case& c : cases) {
      Generated input{c.size, c.tail, chunk};
      const base::Result<base::Secret> line = readFirstLine(std::ref(input));
      const std::string label =
          std::to_string(c.size) + testing::PrintToString(c.tail) + " in chunks of " + std::to_string(chunk);
      if (c.error.empty()) {
        ASSERT_TRUE(line.ok()) << label << ": " << line.error().message;
        const std::string expected = std::string(c.size, 'p') + (c.tail == "\r\r\n" ? "\r" : "");
        EXPECT_TRUE(base::view(line.value()) == expected) << label;
      } else {
        ASSERT_FALSE(line.ok()) << label;
        EXPECT_EQ(line.error().message, c.error) << label;
      }
      // Never more than the longest line, its carriage return and its line feed.
      EXPECT_LE(input.given, kMax + 2) << label;
    }
  }
}

TEST(FirstLine, AnEndlessLineIsRefusedWithoutReadingOn) {
  Generated endless{SIZE_MAX - 1, ""};
  const base::Result<base::Secret> line = readFirstLine(std::ref(endless));
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error().message, "line 1 is longer than 65536 bytes");
  EXPECT_EQ(endless.given, 65537u);
  EXPECT_LE(endless.largestAsk, 4096u);
}

// A file read ahead, and seeked back over what the line did not use.
struct File {
  std::string bytes;
  std::size_t at = 0;
  base::Result<std::size_t> operator()(std::span<char> buffer) {
    const std::size_t count = std::min(buffer.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, buffer.begin());
    at += count;
    return count;
  }
};

TEST(LineReader, NumbersTheLinesAndSaysWhatWasReadPastOne) {
  File file{"one\ntwo\r\nthree"};
  std::vector<std::string> lines;
  std::vector<std::size_t> past;
  for (std::size_t number = 1;; ++number) {
    base::Result<std::optional<Line>> line = readLineFrom(std::ref(file), number);
    ASSERT_TRUE(line.ok()) << line.error().message;
    if (!line.value()) break;
    lines.emplace_back(base::view(line.value()->text));
    past.push_back(line.value()->readPast);
    file.at -= line.value()->readPast;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(past, (std::vector<std::size_t>{10, 5, 0}));

  Generated second{3, "\n" + std::string(70000, 'x') + "\n"};
  ASSERT_TRUE(readLineFrom(std::ref(second), 1).ok());
  const base::Result<std::optional<Line>> tooLong = readLineFrom(std::ref(second), 2);
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.error().message, "line 2 is longer than 65536 bytes");
}

TEST(FirstLine, AFileThatIsNotUtf8IsRefused) {
  const std::string utf8Mark = "line 1 begins with a byte order mark (EF BB BF): save the file as UTF-8 without it";
  const std::string nul = "line 1 holds a NUL byte (a UTF-16 file? save it as UTF-8)";
  struct Case {
    std::vector<std::string> chunks;
    std::string error;
  };
  const Case cases[] = {
      {{"\xef\xbb\xbfpw\r\n"}, utf8Mark},
      {{"\xef", "\xbb", "\xbf", "pw\n"}, utf8Mark},  // as a pipe's reader takes it, a byte at a time
      {{"\xef\xbb\xbf\n"}, utf8Mark},                // the mark alone is not an empty line
      {{"\xef\xbb\xbf"}, utf8Mark},
      // UTF-16, little-endian and big-endian: the mark comes before the NULs.
      {{std::string("\xff\xfep\0w\0\r\0\n\0", 10)},
       "line 1 begins with a byte order mark (FF FE): save the file as UTF-8 without it"},
      {{std::string("\xfe\xff\0p\0w\0\r\0\n", 10)},
       "line 1 begins with a byte order mark (FE FF): save the file as UTF-8 without it"},
      {{std::string("p\0w\0\r\0\n\0", 8)}, nul},  // UTF-16 without a mark
      {{std::string("pw\0", 3)}, nul},
      {{std::string("\0\n", 2)}, nul},
  };
  for (const Case& c : cases) {
    Chunks chunks{c.chunks};
    const base::Result<base::Secret> line = readFirstLine(std::ref(chunks));
    ASSERT_FALSE(line.ok()) << testing::PrintToString(c.chunks);
    EXPECT_EQ(line.error().message, c.error) << testing::PrintToString(c.chunks);
  }
}

TEST(TypedLine, WhatItMayNotHoldIsToldAsTyped) {
  const std::string mark = "the typed password begins with the bytes of a byte order mark (";
  const std::string markEnd = "): type it without them";
  struct Case {
    std::vector<std::string> chunks;
    std::string error;
  };
  const Case cases[] = {
      {{"\xef\xbb\xbfpw\n"}, mark + "EF BB BF" + markEnd},
      {{"\xff\xfepw\n"}, mark + "FF FE" + markEnd},  // a Latin-1 terminal's "\xc3\xbf\xc3\xbe"
      {{"\xfe\xffpw\n"}, mark + "FE FF" + markEnd},
      {{std::string("p\0w\n", 4)}, "the typed password holds a NUL byte, which a password cannot hold"},
      {{std::string(kMaxLineLength + 1, 'p') + "\n"}, "the typed password is longer than 65536 bytes"},
      {{std::string(kMaxLineLength + 2, 'p')}, "the typed password is longer than 65536 bytes"},
      {{}, std::string(kEndOfTypedInput)},
  };
  for (const Case& c : cases) {
    Chunks chunks{c.chunks};
    const base::Result<base::Secret> line = readTypedLine(std::ref(chunks));
    ASSERT_FALSE(line.ok()) << testing::PrintToString(c.chunks);
    EXPECT_EQ(line.error().message, c.error) << testing::PrintToString(c.chunks);
  }
  Chunks longest{{std::string(kMaxLineLength, 'p') + "\r\n"}};
  const base::Result<base::Secret> line = readTypedLine(std::ref(longest));
  ASSERT_TRUE(line.ok()) << line.error().message;
  EXPECT_EQ(line.value().size(), kMaxLineLength);
}

TEST(LineReader, ANulIsRefusedInEveryLineAMarkOnlyAtTheStartOfTheFirst) {
  Chunks nul{{std::string("a\0b\n", 4)}};
  const base::Result<std::optional<Line>> refused = readLineFrom(std::ref(nul), 7);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "line 7 holds a NUL byte (a UTF-16 file? save it as UTF-8)");

  Chunks mark{{"\xef\xbb\xbfpw\n"}};
  const base::Result<std::optional<Line>> second = readLineFrom(std::ref(mark), 2);
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(base::view(second.value()->text), "\xef\xbb\xbfpw");
}

TEST(LineReader, GivesBackWhatItReadPastALineOrFails) {
  File file{"one\ntwo\r\nthree"};
  std::vector<std::size_t> seeks;
  const SeekBack seekBack = [&](std::size_t past) -> base::Status {
    seeks.push_back(past);
    file.at -= past;
    return {};
  };
  std::vector<std::string> lines;
  std::size_t linesRead = 0;
  for (;;) {
    const base::Result<std::optional<base::Secret>> line = readLineGivingBack(std::ref(file), linesRead, seekBack);
    ASSERT_TRUE(line.ok()) << line.error().message;
    if (!line.value()) break;
    lines.emplace_back(base::view(*line.value()));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(linesRead, 3u);
  // Nothing to give back after the last line: a pipe cannot seek at all.
  EXPECT_EQ(seeks, (std::vector<std::size_t>{10, 5}));

  // A line whose reader could not go back is not given out: the next line
  // would begin in the middle of another.
  File stuck{"one\ntwo\n"};
  std::size_t stuckLines = 0;
  const base::Result<std::optional<base::Secret>> lost =
      readLineGivingBack(std::ref(stuck), stuckLines,
                         [](std::size_t) -> base::Status { return base::Error{"seek /dev/stdin: Illegal seek"}; });
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().message, "seek /dev/stdin: Illegal seek");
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
