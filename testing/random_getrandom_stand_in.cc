// getrandom(2), as random_stand_in.h says.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "testing/random_stand_in.h"

const char* const test::stand_in::kCall = "getrandom";

// Success returns the full length, so a caller never has to handle a short read here; the flags
// have no effect.
extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned int) {
  if (const int error = test::stand_in::failureOfThisCall()) {
    errno = error;
    return -1;
  }
  std::memset(buffer, test::stand_in::kFill, length);
  return static_cast<ssize_t>(length);
}
