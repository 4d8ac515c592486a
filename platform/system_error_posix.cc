/*
 * Joins the caller's context and strerror's text for an errno value.
 */
#include <cstring>

#include "platform/system_error.h"

namespace platform {

base::Error posixError(std::string_view context, int error) {
  return base::Error{std::string(context) + ": " + std::strerror(error)};
}

}  // namespace platform
