#include "platform/password_input.h"

#include <algorithm>

namespace platform {

base::Result<base::Secret> readFirstLine(const ChunkReader& read) {
  base::Secret line;
  base::Secret chunk(256);
  bool any = false;
  for (;;) {
    base::Result<std::size_t> got = read(chunk);
    if (!got.ok()) return got.error();
    if (got.value() == 0) break;
    any = true;
    const auto end = chunk.begin() + static_cast<std::ptrdiff_t>(std::min(got.value(), chunk.size()));
    const auto feed = std::find(chunk.begin(), end, '\n');
    line.insert(line.end(), chunk.begin(), feed);
    if (feed != end) break;
  }
  if (!any) return base::Error{"standard input is empty"};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace platform
