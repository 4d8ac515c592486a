// The one whole-file reader on POSIX systems: -file's entries and the
// memory figures under /proc both come through it.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"
#include "platform/platform.h"

namespace platform {

// The whole of the file at path, in the wiping type (it may hold
// passwords), or Terminal when the path names one: it is opened with
// O_NOCTTY, so that it never becomes the controlling terminal, and nothing
// of it is read. Fails in the system's words ("open PATH: ...", "read PATH:
// ..."), and with fileTooLarge past maxBytes.
base::Result<FileText> readWholeFile(std::string_view path, std::size_t maxBytes);

}  // namespace platform
