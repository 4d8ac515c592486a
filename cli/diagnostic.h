// The line of a fatal diagnostic.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace cli {

// "YYYY/MM/DD HH:MM:SS message" and a line feed, unless the message already
// ends with one.
std::string fatalLine(const platform::LocalTime& time, std::string_view message);

}  // namespace cli
