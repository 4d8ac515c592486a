#include <errno.h>
#include <poll.h>
#include <signal.h>

#include <atomic>

#include "platform/terminal_signals.h"

namespace platform {
namespace {

// The signals whose default action ends or stops the process and that a
// session at the terminal can hold off: while a password is typed each one
// that is not ignored only records that it came; once the terminal is back
// as it was, it is sent again and takes its old action. The real-time
// signals are held off too.
constexpr int kHeldOff[] = {
    SIGALRM,   SIGHUP,  SIGINT,  SIGPIPE, SIGPROF,   SIGQUIT, SIGTERM, SIGTSTP,
    SIGTTIN,   SIGTTOU, SIGUSR1, SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ,
#if defined(SIGPOLL) && SIGPOLL == SIGIO
    SIGIO,  // where it is System V's SIGPOLL, which ends the process; the BSDs ignore their SIGIO
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals that cannot be held off: abort() does not return from its
// signal, and a fault comes again once its handler returns. Their handler
// restores the terminal itself, puts the old action back and lets the
// signal act.
constexpr int kActingAtOnce[] = {
    SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP,
#ifdef SIGEMT
    SIGEMT,
#endif
};

// Above every signal number of Linux (64) and of the BSDs (128).
constexpr int kSignalSlots = 129;

// Calls visit(signal, heldOff) for every signal that a session catches.
template <class Visit>
void forEachCaught(Visit visit) {
  for (const int signal : kHeldOff) visit(signal, true);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && signal < kSignalSlots; ++signal) visit(signal, true);
#endif
  for (const int signal : kActingAtOnce) visit(signal, false);
}

// What the handlers share with the session. quietTerminal is the
// terminal's descriptor while its state is to be restored, else -1;
// heldOff, the signals blocked outside a wait.
volatile sig_atomic_t received[kSignalSlots];
struct sigaction oldActions[kSignalSlots];
bool installed[kSignalSlots];
termios savedState;
volatile sig_atomic_t quietTerminal = -1;
sigset_t heldOff;
// Set when the process was continued during a session: a stop that could
// not be caught (SIGSTOP) may have let a shell put its own modes back.
volatile sig_atomic_t continued = 0;
struct sigaction oldContinueAction;
bool continueCaught = false;

extern "C" void recordSignal(int signal) { received[signal] = 1; }

extern "C" void recordContinue(int) { continued = 1; }

// Async-signal-safe calls only.
extern "C" void restoreAndAct(int signal) {
  const int error = errno;
  if (const int terminal = quietTerminal; terminal >= 0) putTerminalBack(terminal, savedState);
  sigaction(signal, &oldActions[signal], nullptr);
  // Blocked while the handler runs, the signal acts as soon as it returns,
  // before a faulting instruction runs again.
  raise(signal);
  errno = error;
}

}  // namespace

int putTerminalBack(int terminal, const termios& saved) {
  int set = 0;
  while ((set = tcsetattr(terminal, TCSAFLUSH, &saved)) != 0 && errno == EINTR) {
  }
  if (set == 0) return 0;
  while ((set = tcsetattr(terminal, TCSANOW, &saved)) != 0 && errno == EINTR) {
  }
  return set == 0 ? 0 : errno;
}

void holdSignals(int terminal, const termios& saved) {
  sigemptyset(&heldOff);
  for (volatile sig_atomic_t& r : received) r = 0;
  continued = 0;
  savedState = saved;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  quietTerminal = terminal;
  forEachCaught([](int signal, bool holdOff) {
    installed[signal] = false;
    if (sigaction(signal, nullptr, &oldActions[signal]) != 0) return;
    const struct sigaction& old = oldActions[signal];
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction ours {};
    ours.sa_handler = holdOff ? recordSignal : restoreAndAct;
    sigfillset(&ours.sa_mask);  // nothing else runs inside a restore
    ours.sa_flags = 0;          // no SA_RESTART: a signal ends a wait at once
    installed[signal] = sigaction(signal, &ours, nullptr) == 0;
    if (installed[signal] && holdOff) sigaddset(&heldOff, signal);
  });
  struct sigaction ours {};
  ours.sa_handler = recordContinue;
  sigfillset(&ours.sa_mask);
  continueCaught = sigaction(SIGCONT, &ours, &oldContinueAction) == 0;
  if (continueCaught) sigaddset(&heldOff, SIGCONT);
}

bool heldSignalCame() {
  for (const volatile sig_atomic_t& r : received) {
    if (r != 0) return true;
  }
  return false;
}

Waited waitForInput(int terminal) {
  for (;;) {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &heldOff, &before);
    Waited waited{Wait::kInput, 0};
    if (heldSignalCame()) {
      waited.what = Wait::kSignal;
    } else if (continued != 0) {
      continued = 0;
      waited.what = Wait::kContinued;
    } else {
      pollfd wanted{terminal, POLLIN, 0};
      if (ppoll(&wanted, 1, nullptr, &before) < 0) waited.error = errno;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (waited.error != EINTR) return waited;
  }
}

Released releaseSignals(bool restore) {
  sigset_t before;
  sigprocmask(SIG_BLOCK, &heldOff, &before);
  Released released{0, false};
  if (const int terminal = quietTerminal; restore && terminal >= 0) {
    released.restoreError = putTerminalBack(terminal, savedState);
  }
  quietTerminal = -1;
  for (int signal = 1; signal < kSignalSlots; ++signal) {
    if (installed[signal]) sigaction(signal, &oldActions[signal], nullptr);
    installed[signal] = false;
  }
  if (continueCaught) sigaction(SIGCONT, &oldContinueAction, nullptr);
  continueCaught = false;
  // Blocked, they wait until the mask is set back.
  for (int signal = 1; signal < kSignalSlots; ++signal) {
    if (received[signal] != 0) {
      released.signalled = true;
      raise(signal);
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return released;
}

}  // namespace platform
