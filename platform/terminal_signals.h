// POSIX only: the signals while a password is typed at a terminal, the one
// part of the session that runs in signal handlers. A signal that would end
// or stop the process is held off until the terminal is back as it was;
// one that cannot be held off (an abort, a fault) restores the terminal in
// its handler before it acts. password_input_posix.cc's terminal uses it.
#pragma once

#include <termios.h>

namespace platform {

// Puts the handlers in place of the old actions; a signal ignored when the
// program started stays ignored (nohup). From here on a signal that cannot
// wait puts `terminal` back to `saved` before it acts.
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

// Waits for input at `terminal` with the held-off signals blocked except
// during the wait itself, so that none can come between looking for one
// and starting to wait. poll, unlike select, takes any descriptor number.
Waited waitForInput(int terminal);

// Puts the terminal back to what it was, once more without waiting to
// drain when the first try fails: 0, or the error of the second try.
// Async-signal-safe.
int putTerminalBack(int terminal, const termios& saved);

struct Released {
  int restoreError;  // when not 0, putting the terminal back failed with it
  bool signalled;    // a held-off signal came, and has acted by now
};

// With the held-off signals blocked, so that none acts in between: the
// terminal put back when `restore` says so, the old actions back; then the
// held-off signals that came are sent again and act.
Released releaseSignals(bool restore);

}  // namespace platform
