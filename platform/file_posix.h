// The one whole-file reader on POSIX systems: -file's entries and the
// memory figures under /proc both come through it.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"

namespace platform {

// The whole of the file at path, in the wiping type (it may hold
// passwords). Fails in the system's words ("open PATH: ...", "read PATH:
// ..."), and with fileTooLarge past maxBytes.
base::Result<base::Secret> readWholeFile(std::string_view path, std::size_t maxBytes);

}  // namespace platform
