/*
 * Wipes through SecureZeroMemory, whose writes stay even when nothing reads them later.
 */
#include <windows.h>

#include "base/secret.h"

namespace base {

void secureWipe(void* data, std::size_t size) { SecureZeroMemory(data, size); }

}  // namespace base
