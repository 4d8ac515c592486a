#include "cli/version.h"

namespace cli {

// QPG_VERSION is set for this file alone by the build.
std::string_view version() { return QPG_VERSION; }

std::string versionLine(std::string_view name) { return std::string(name) + " " + std::string(version()) + "\n"; }

}  // namespace cli
