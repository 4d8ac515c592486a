// POSIX only: the signals while a password is typed at a terminal, for
// password_input_posix.cc's terminal. A signal that would end or stop the
// process is held off until the terminal is back; one that cannot be (an
// abort, a fault) puts the terminal back in its handler before it acts.
#pragma once

#include <termios.h>

namespace platform {

// Puts the handlers in place; a signal ignored at the start stays ignored
// (nohup). From here on a signal that cannot wait puts `terminal` back to
// `saved` before it acts.
void holdSignals(int terminal, const termios& saved);

// Whether a held-off signal has come since holdSignals.
bool heldSignalCame();

enum class Wait {
  kInput,      // the terminal has input, or its end
  kSignal,     // a held-off signal came
  kContinued,  // the process was continued after a stop (SIGCONT): once for each
};

struct Waited {
  Wait what;
  int error;  // when not 0, the poll failed with it, and `what` means nothing
};

// Waits for input at `terminal`; the held-off signals can come only during
// the wait itself, so none is missed between looking and waiting.
Waited waitForInput(int terminal);

// Puts the terminal back, a second time without draining when the first
// try fails; returns 0 or the second try's error. Async-signal-safe.
int putTerminalBack(int terminal, const termios& saved);

struct Released {
  int restoreError;  // when not 0, putting the terminal back failed with it
  bool signalled;    // a held-off signal came, and has acted by now
};

// Puts the terminal back when `restore` says so and the old actions back,
// with no held-off signal acting in between; then sends again the held-off
// signals that came, which act.
Released releaseSignals(bool restore);

}  // namespace platform
