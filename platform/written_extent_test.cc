/*
 * Tests the cut-back rule twice: first as bare arithmetic on positions and sizes, then through
 * writeWholeOrNothing on a file held in memory. The fake file takes a set number of bytes, reports
 * them to the extent, lets another writer append, and only then fails, so that the size asked for
 * afterwards can differ from where the write ended.
 */
#include "platform/written_extent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

TEST(WrittenExtent, IsCutBackOnlyWhenItsBytesEndTheFile) {
  struct Part {
    std::optional<std::uint64_t> end;
    std::uint64_t count;
  };
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> cutTo;
  };
  // In "parts in a row" the first part fixes the start at 404 - 100 = 304, and the later ones
  // begin at 404 and 454, where the part before ended; the size 455 equals the last end, so the
  // cut goes to 304.
  const Case cases[] = {
      {"one part after two entries", {{404, 100}}, 404, 304},
      {"one part into an empty file", {{100, 100}}, 100, 0},
      {"parts in a row", {{404, 100}, {454, 50}, {455, 1}}, 455, 304},
      {"nothing taken", {}, 304, std::nullopt},
      {"another writer's bytes after it", {{404, 100}}, 500, std::nullopt},
      {"another writer's bytes between its parts", {{404, 100}, {500, 50}}, 500, std::nullopt},
      {"a file cut shorter meanwhile", {{404, 100}}, 304, std::nullopt},
      {"a size the system could not say", {{404, 100}}, std::nullopt, std::nullopt},
      {"a position the system could not say", {{404, 100}, {std::nullopt, 50}}, 454, std::nullopt},
      {"a position before the bytes it took", {{50, 100}}, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    WrittenExtent extent;
    for (const Part& part : c.parts) extent.took(part.end, part.count);
    EXPECT_EQ(extent.cutBackTo(c.size), c.cutTo) << c.what;
  }
}

// A file in memory whose writes the system takes `taken` bytes of, then
// fails; `another` is what another writer appends meanwhile.
struct FakeFile {
  bool regular = true;
  std::string text;
  std::uint64_t position = 0;
  std::size_t taken = SIZE_MAX;
  std::string another;

  // The functions hold a pointer to this FakeFile and a view of the bytes, so both must outlive
  // the CuttableFile and the file must not be moved meanwhile.
  CuttableFile cuttable(std::string_view bytes) {
    return {[this, bytes](WrittenExtent& extent) -> base::Status {
              const std::size_t count = std::min(bytes.size(), taken);
              text.replace(position, count, bytes.substr(0, count));
              position += count;
              // took needs at least one byte; when none was taken the extent has no start and
              // nothing is cut.
              if (count > 0) extent.took(position, count);
              // Appended without moving position, as another descriptor's write would be: the
              // extent ends at 11 while the size becomes 17, which forbids the cut.
              text += another;
              if (count < bytes.size()) return base::Error{"write /dev/stdout: File too large"};
              return {};
            },
            [this]() -> std::optional<std::uint64_t> {
              if (!regular) return std::nullopt;
              return text.size();
            },
            [this](std::uint64_t start) {
              text.resize(start);
              position = start;
            }};
  }
};

TEST(WriteWholeOrNothing, CutsOffWhatAFailedWritePutIntoARegularFile) {
  struct Case {
    const char* what;
    FakeFile file;
    std::string text;  // what the file holds after the write
    std::uint64_t position;
    bool fails;
  };
  // In "cut short", 3 of the 6 bytes go in at 8, so the extent runs from 8 to 11, the size is 11,
  // and the file is cut back to 8.
  const Case cases[] = {
      {"written whole", {true, "earlier\n", 8, SIZE_MAX, ""}, "earlier\nentry\n", 14, false},
      {"cut short", {true, "earlier\n", 8, 3, ""}, "earlier\n", 8, true},
      {"nothing taken", {true, "earlier\n", 8, 0, ""}, "earlier\n", 8, true},
      {"not a regular file", {false, "earlier\n", 8, 3, ""}, "earlier\nent", 11, true},
      {"another writer's bytes after it", {true, "earlier\n", 8, 3, "other\n"}, "earlier\nentother\n", 11, true},
  };
  for (const Case& c : cases) {
    // A copy, because the cases are const and the write changes the file.
    FakeFile file = c.file;
    const base::Status written = writeWholeOrNothing(file.cuttable("entry\n"));
    EXPECT_EQ(file.text, c.text) << c.what;
    EXPECT_EQ(file.position, c.position) << c.what;
    EXPECT_EQ(written.ok() ? "" : written.error().message, c.fails ? "write /dev/stdout: File too large" : "")
        << c.what;
  }
}

}  // namespace
}  // namespace platform
