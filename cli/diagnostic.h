// The line of a fatal diagnostic.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace cli {

// "YYYY/MM/DD HH:MM:SS message" and a line feed, unless the message already
// ends with one.
std::string fatalLine(const platform::LocalTime& time, std::string_view message);

// The same line written into `buffer` and returned as a view of it, with
// nothing allocated: for the report that the memory ran out. A line too
// long for the buffer is cut.
std::string_view fatalLineInto(std::span<char> buffer, const platform::LocalTime& time, std::string_view message);

}  // namespace cli
