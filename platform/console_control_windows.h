// Windows only: the one console control handler, which
// endOnConsoleInterrupts puts in place, and what a prompt tells it.
#pragma once

#include <windows.h>

namespace platform {

// Until forgetConsoleMode, an interrupt puts `mode` back on the console
// input `input` before it ends the process; puts the handler in place if it
// is not yet.
void putBackOnInterrupt(HANDLE input, DWORD mode);
void forgetConsoleMode();

// For a read that an interrupt cut short: waits up to `patienceMs` for the
// handler, and never returns when it is ending the process; returns when no
// handler came (a process that ignores Ctrl+C).
void awaitInterrupt(DWORD patienceMs);

}  // namespace platform
