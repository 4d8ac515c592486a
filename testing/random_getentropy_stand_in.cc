// getentropy(3), as random_stand_in.h says.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/random_stand_in.h"

const char* const test::stand_in::kCall = "getentropy";

// Failure is -1 with errno set, as callers of the real function expect; success is 0 with the
// whole buffer filled.
extern "C" int getentropy(void* buffer, std::size_t length) {
  if (const int error = test::stand_in::failureOfThisCall()) {
    errno = error;
    return -1;
  }
  std::memset(buffer, test::stand_in::kFill, length);
  return 0;
}
