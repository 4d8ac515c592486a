// The failure of a system call as an error value: what was being done, a
// colon, and the system's own description of the error. One home for the
// wording, used by every platform file.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

// POSIX: the description is strerror's. Defined in system_error_posix.cc.
base::Error posixError(std::string_view context, int error);

// Windows: the description is FormatMessageW's, without its line break, in
// UTF-8. Defined in system_error_windows.cc; `code` is a DWORD.
std::string describeWindowsError(unsigned long code);
base::Error windowsError(std::string_view context, unsigned long code);

}  // namespace platform
