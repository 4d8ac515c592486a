// The release's version, which the build takes from the project's.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// "1.2.3": the version of the project, of its package and of its archives.
std::string_view version();

// "NAME VERSION\n": what -version prints, NAME being the command's own name.
std::string versionLine(std::string_view name);

}  // namespace cli
