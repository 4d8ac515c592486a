/*
 * Runs the cut-back rule and the failure message through tables of cases, with plain numbers in
 * place of a real file. Each case builds a fresh WrittenExtent, feeds it its parts in order and
 * then asks one question of it. A case without a cut expects std::nullopt, which differs from a
 * cut to 0.
 */
#include "platform/written_extent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
namespace {

TEST(WrittenExtent, IsCutBackOnlyWhenThePositionsAccountForItsBytesAtTheEndOfTheFile) {
  struct Part {
    // The position reported after the part, which may include another writer's bytes; count holds
    // this write's own alone.
    std::optional<std::uint64_t> end;
    std::uint64_t count;
  };
  struct Case {
    const char* what;
    std::optional<std::uint64_t> start;
    std::vector<Part> parts;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> cutTo;
  };
  // For the parts in a row, 304 + 100 = 404, + 50 = 454 and + 1 = 455, which is also the size, so
  // the cut goes to 304. With another writer between the parts, the second starts at 500 - 50 =
  // 450 instead of 404, and the extent is lost although the size agrees with the last position.
  const Case cases[] = {
      {"one part after two entries", 304, {{404, 100}}, 404, 304},
      {"one part into an empty file", 0, {{100, 100}}, 100, 0},
      {"parts in a row", 304, {{404, 100}, {454, 50}, {455, 1}}, 455, 304},
      {"nothing taken", 304, {}, 304, std::nullopt},
      {"another writer's bytes after it", 304, {{404, 100}}, 500, std::nullopt},
      // Before it, or after it through the same open file: then the
      // position after the part holds them, and the size agrees with it.
      {"another writer's bytes before it", 304, {{417, 100}}, 417, std::nullopt},
      {"another writer's bytes between its parts", 304, {{404, 100}, {500, 50}}, 500, std::nullopt},
      {"another writer's bytes before it and after it", 304, {{417, 100}}, 430, std::nullopt},
      {"a file cut shorter meanwhile", 304, {{404, 100}}, 304, std::nullopt},
      {"a size the system could not say", 304, {{404, 100}}, std::nullopt, std::nullopt},
      {"a start the system could not say", std::nullopt, {{404, 100}}, 404, std::nullopt},
      {"a position the system could not say", 304, {{404, 100}, {std::nullopt, 50}}, 454, std::nullopt},
      {"a position before the bytes it took", 0, {{50, 100}}, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    WrittenExtent extent(c.start);
    for (const Part& part : c.parts) extent.took(part.end, part.count);
    EXPECT_EQ(extent.cutBackTo(c.size), c.cutTo) << c.what;
  }
}

TEST(WrittenExtent, AFailureSaysWhenPartOfTheLineStays) {
  const base::Error error{"write /dev/stdout: File too large"};
  struct Case {
    const char* what;
    std::uint64_t taken;
    bool cut;
    const char* message;
  };
  const Case cases[] = {
      {"nothing taken", 0, false, "write /dev/stdout: File too large"},
      {"cut off again", 100, true, "write /dev/stdout: File too large"},
      {"left in the file", 100, false, "write /dev/stdout: File too large; part of this line stays in the output"},
  };
  for (const Case& c : cases) {
    WrittenExtent extent(0);
    // took needs at least one byte, so a case with none skips it. From a start of 0, the position
    // after the part equals its count.
    if (c.taken > 0) extent.took(c.taken, c.taken);
    EXPECT_EQ(extent.failure(error, c.cut).message, c.message) << c.what;
  }
}

}  // namespace
}  // namespace platform
