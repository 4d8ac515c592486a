/*
 * Wipes through explicit_bzero, since a plain memset before a free may be dropped.
 */
#include <string.h>

#include "base/secret.h"

namespace base {

void secureWipe(void* data, std::size_t size) { explicit_bzero(data, size); }

}  // namespace base
