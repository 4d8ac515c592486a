/*
 * Words the over-limit error once, so the POSIX and Windows readers report it alike.
 */
#include <string>

#include "platform/platform.h"

namespace platform {

base::Error fileTooLarge(std::string_view path, std::size_t maxBytes) {
  return base::Error{"read " + std::string(path) + ": the file holds more than " + std::to_string(maxBytes) + " bytes"};
}

}  // namespace platform
