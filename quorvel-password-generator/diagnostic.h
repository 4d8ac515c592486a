// The line of a fatal diagnostic.
#pragma once

#include <string>
#include <string_view>

#include "quorvel-password-generator/platform.h"

namespace qpg {

// "YYYY/MM/DD HH:MM:SS message" and a line feed, unless the message already
// ends with one.
std::string fatalLine(const LocalTime& time, std::string_view message);

}  // namespace qpg
