/*
 * Formats the time stamp and message in a caller's buffer; the string form sizes its own and runs
 * the same code.
 */
#include "cli/diagnostic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cli {

std::string_view fatalLineInto(std::span<char> buffer, const platform::LocalTime& time, std::string_view message) {
  if (buffer.empty()) return {};
  const int stamped = std::snprintf(buffer.data(), buffer.size(), "%04d/%02d/%02d %02d:%02d:%02d ", time.year,
                                    time.month, time.day, time.hour, time.minute, time.second);
  // snprintf returns the uncut length, or a negative value on failure: a buffer of 8 gives 20
  // here, cut to 7.
  std::size_t length = std::min(static_cast<std::size_t>(std::max(stamped, 0)), buffer.size() - 1);
  const std::size_t copied = std::min(message.size(), buffer.size() - 1 - length);
  std::memcpy(buffer.data() + length, message.data(), copied);
  length += copied;
  if (length == 0 || buffer[length - 1] != '\n') buffer[length++] = '\n';  // length < buffer.size() here
  return {buffer.data(), length};
}

std::string fatalLine(const platform::LocalTime& time, std::string_view message) {
  // The usual stamp takes 20 bytes and the line feed 1; the resize drops what is left over.
  std::string line(32 + message.size(), '\0');
  line.resize(fatalLineInto(line, time, message).size());
  return line;
}

}  // namespace cli
