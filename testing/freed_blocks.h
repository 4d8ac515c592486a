// Looks into every heap block as it is freed, to show that no copy of a
// secret is left behind in freed memory. A test program that links this
// library has the global allocation functions replaced by ones that watch.
#pragma once

#include <functional>
#include <string_view>

namespace test {

struct FreedBlocks {
  int withMarker = 0;     // freed blocks that still held the marker
  int ofUnknownSize = 0;  // freed blocks that could not be looked into
};

// Runs call and counts the blocks freed meanwhile (through operator delete,
// so by every standard container) that hold the marker.
FreedBlocks freedBlocksDuring(std::string_view marker, const std::function<void()>& call);

}  // namespace test
