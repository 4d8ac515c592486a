#include "cli/diagnostic.h"

#include <cstdio>

namespace cli {

std::string fatalLine(const platform::LocalTime& time, std::string_view message) {
  char stamp[64];
  const int length = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", time.year, time.month,
                                   time.day, time.hour, time.minute, time.second);
  std::string line(stamp, static_cast<std::size_t>(length));
  line += message;
  if (line.back() != '\n') line += '\n';
  return line;
}

}  // namespace cli
