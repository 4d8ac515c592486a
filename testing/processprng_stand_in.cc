// A stand-in for the system's bcryptprimitives.dll, for tests under Wine,
// which has none: ProcessPrng backed by RtlGenRandom. It fails on request,
// when the variable QPG_TEST_PROCESSPRNG_FAIL is set. Never shipped.
#include <windows.h>

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);  // RtlGenRandom

extern "C" __declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
  if (GetEnvironmentVariableW(L"QPG_TEST_PROCESSPRNG_FAIL", nullptr, 0) > 0) return FALSE;
  while (size > 0) {
    const ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!SystemFunction036(data, chunk)) return FALSE;
    data += chunk;
    size -= chunk;
  }
  return TRUE;
}
