// Passwords on POSIX systems: typed at the terminal as OpenBSD's
// readpassphrase(3) reads them, or the lines of a pipe or file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/password_input.h"
#include "platform/system_error.h"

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
// terminal's descriptor while its state is to be restored, else -1.
volatile sig_atomic_t received[kSignalSlots];
struct sigaction oldActions[kSignalSlots];
bool installed[kSignalSlots];
termios savedState;
volatile sig_atomic_t quietTerminal = -1;
// Set when the process was continued during a session: a stop that could
// not be caught (SIGSTOP) may have let a shell put its own modes back.
volatile sig_atomic_t continued = 0;
struct sigaction oldContinueAction;
bool continueCaught = false;

extern "C" void recordSignal(int signal) { received[signal] = 1; }

extern "C" void recordContinue(int) { continued = 1; }

// Puts the terminal back, without waiting to drain a second time when the
// first try fails. Async-signal-safe.
int putBack(int terminal, const termios& state) {
  int set = 0;
  while ((set = tcsetattr(terminal, TCSAFLUSH, &state)) != 0 && errno == EINTR) {
  }
  if (set == 0) return 0;
  while ((set = tcsetattr(terminal, TCSANOW, &state)) != 0 && errno == EINTR) {
  }
  return set;
}

// Async-signal-safe calls only.
extern "C" void restoreAndAct(int signal) {
  const int error = errno;
  if (const int terminal = quietTerminal; terminal >= 0) putBack(terminal, savedState);
  sigaction(signal, &oldActions[signal], nullptr);
  // Blocked while the handler runs, the signal acts as soon as it returns,
  // before a faulting instruction runs again.
  raise(signal);
  errno = error;
}

bool anyReceived() {
  for (const volatile sig_atomic_t& r : received) {
    if (r != 0) return true;
  }
  return false;
}

// Puts our handlers in place of the old actions; a signal ignored when the
// program started stays ignored (nohup). Returns the held-off signals that
// were caught.
sigset_t catchSignals() {
  sigset_t heldOff;
  sigemptyset(&heldOff);
  for (volatile sig_atomic_t& r : received) r = 0;
  forEachCaught([&heldOff](int signal, bool holdOff) {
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
  continued = 0;
  struct sigaction ours {};
  ours.sa_handler = recordContinue;
  sigfillset(&ours.sa_mask);
  continueCaught = sigaction(SIGCONT, &ours, &oldContinueAction) == 0;
  if (continueCaught) sigaddset(&heldOff, SIGCONT);
  return heldOff;
}

// The old actions back, then each held-off signal that came sent again;
// while they are blocked they wait.
// REQUIRES: the held-off signals are blocked
void releaseSignals() {
  for (int signal = 1; signal < kSignalSlots; ++signal) {
    if (installed[signal]) sigaction(signal, &oldActions[signal], nullptr);
    installed[signal] = false;
  }
  if (continueCaught) sigaction(SIGCONT, &oldContinueAction, nullptr);
  continueCaught = false;
  for (int signal = 1; signal < kSignalSlots; ++signal) {
    if (received[signal] != 0) raise(signal);
  }
}

// Ends a read that a signal or a lost mode cut short. The session then
// asks again, or the signal ends the process: no one reads this text.
base::Error cutShort() { return base::Error{"cut short"}; }

// What a failed restore adds to the system's words.
constexpr std::string_view kEchoMayBeOff = "; echo may still be off (stty echo turns it back on)";

// The modes the session reads by, from the user's: echo off, and whatever
// the terminal was left in (`stty raw`, a crashed full-screen program),
// Enter ending a line, the signal keys working and its own output
// processed.
termios quietModes(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  modes.c_lflag |= ICANON | ISIG;
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNCR);
  modes.c_iflag |= ICRNL;
  modes.c_oflag |= OPOST | ONLCR;
  return modes;
}

// Whether the terminal's modes are still those quietModes gives.
bool stillQuiet(const termios& now) {
  const termios quiet = quietModes(now);
  return quiet.c_lflag == now.c_lflag && quiet.c_iflag == now.c_iflag && quiet.c_oflag == now.c_oflag;
}

// Standard input's terminal, read-write for the prompt: /dev/tty when
// standard input is the controlling terminal, else standard input itself.
class Terminal {
 public:
  Terminal() {
    if (tcgetsid(STDIN_FILENO) == getsid(0)) opened_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Terminal() {
    if (opened_ >= 0) ::close(opened_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int fd() const { return opened_ >= 0 ? opened_ : STDIN_FILENO; }

  // A failed call on it, naming the device used.
  base::Error error(std::string_view call, int error) const {
    return posixError(std::string(call) + (opened_ >= 0 ? " /dev/tty" : " /dev/stdin"), error);
  }

 private:
  int opened_ = -1;
};

// Echo off at the terminal and our signal handlers in place, from its
// construction to end(), which its destructor calls on any way out.
class QuietSession {
 public:
  // REQUIRES: `saved` is the terminal's state now
  QuietSession(const Terminal& terminal, const termios& saved) : terminal_(terminal), heldOff_(catchSignals()) {
    const termios quiet = quietModes(saved);
    savedState = saved;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    quietTerminal = terminal.fd();
    // In the background this stops the process (SIGTTOU) until it may.
    int set = 0;
    while ((set = tcsetattr(terminal.fd(), TCSAFLUSH, &quiet)) != 0 && errno == EINTR && !anyReceived()) {
    }
    quiet_ = set == 0;
    if (!quiet_) {
      quietTerminal = -1;
      if (!anyReceived()) quieting_ = terminal.error("tcsetattr", errno);
    }
  }

  ~QuietSession() { (void)end(); }

  QuietSession(const QuietSession&) = delete;
  QuietSession& operator=(const QuietSession&) = delete;

  // Whether echo went off, and why not when no signal came.
  bool quiet() const { return quiet_; }
  const base::Status& quieting() const { return quieting_; }

  // Writes the prompt, and owes the line feed after the answer. Fails when
  // the terminal takes no prompt; a caught signal ends the write early.
  base::Status prompt(std::string_view text) {
    while (!text.empty() && !anyReceived()) {
      const ssize_t written = ::write(terminal_.fd(), text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return terminal_.error("write", written < 0 ? errno : EIO);
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    lineFeedOwed_ = true;
    return {};
  }

  // One typed line, for the prompt just written.
  base::Result<base::Secret> answer() {
    base::Result<base::Secret> line = readTypedLine([this](std::span<char> buffer) { return readSome(buffer); });
    writeLineFeed();
    return line;
  }

  // With the held-off signals blocked, so that none acts in between: the
  // line feed still owed, the terminal as it was, the old signal actions;
  // then the signals that came act. A failure to put the terminal back is
  // the outcome.
  base::Status end() {
    if (ended_) return restoring_;
    ended_ = true;
    sigset_t before;
    sigprocmask(SIG_BLOCK, &heldOff_, &before);
    writeLineFeed();
    if (quiet_) {
      if (putBack(terminal_.fd(), savedState) != 0) {
        restoring_ = base::Error{terminal_.error("tcsetattr", errno).message + std::string(kEchoMayBeOff)};
      }
      quietTerminal = -1;
    }
    signalled_ = anyReceived();
    releaseSignals();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return restoring_;
  }

  // After end(): whether a signal came during the session, and took its
  // action, which let the process go on.
  bool signalled() const { return signalled_; }

  // Whether the session was continued after a stop it could not catch and
  // found its modes gone (a shell put its own back meanwhile).
  bool modesLost() const { return modesLost_; }

 private:
  // Waits for the typed line with the held-off signals blocked except
  // during the wait itself, so that none can come between looking for one
  // and starting to wait; a signal that came, or modes lost while stopped,
  // end the read. poll, unlike select, takes any descriptor number.
  base::Result<std::size_t> readSome(std::span<char> buffer) {
    for (;;) {
      sigset_t before;
      sigprocmask(SIG_BLOCK, &heldOff_, &before);
      if (continued != 0) {
        continued = 0;
        termios now{};
        modesLost_ = tcgetattr(terminal_.fd(), &now) != 0 || !stillQuiet(now);
      }
      if (anyReceived() || modesLost_) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return cutShort();
      }
      pollfd wanted{terminal_.fd(), POLLIN, 0};
      const int ready = ppoll(&wanted, 1, nullptr, &before);
      const int error = errno;
      sigprocmask(SIG_SETMASK, &before, nullptr);
      if (ready < 0) {
        if (error == EINTR) continue;
        return terminal_.error("poll", error);
      }
      const ssize_t got = ::read(terminal_.fd(), buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      return terminal_.error("read", errno);
    }
  }

  void writeLineFeed() {
    if (!lineFeedOwed_) return;
    lineFeedOwed_ = false;
    while (::write(terminal_.fd(), "\n", 1) < 0 && errno == EINTR) {
    }
  }

  const Terminal& terminal_;
  sigset_t heldOff_;
  bool quiet_ = false;
  bool lineFeedOwed_ = false;
  bool ended_ = false;
  bool signalled_ = false;
  bool modesLost_ = false;
  base::Status quieting_;
  base::Status restoring_;
};

// What one session came to.
struct Attempt {
  base::Status status;
  // A signal cut the session short, took its old action and left the
  // process running: continued after a stop, a stop that the system
  // discarded because the process group is orphaned, or a signal whose old
  // action returns; or the modes were lost during a stop. Ask again.
  bool askAgain;
};

// Asks the prompts from answers.size() on in one session, adding each
// answer to `answers`.
Attempt askInOneSession(std::span<const std::string_view> prompts, std::vector<base::Secret>& answers) {
  const Terminal terminal;
  termios saved{};
  if (tcgetattr(terminal.fd(), &saved) != 0) return {terminal.error("tcgetattr", errno), false};

  QuietSession session(terminal, saved);
  base::Status outcome = session.quieting();
  bool unfinished = !session.quiet();
  while (session.quiet() && answers.size() < prompts.size()) {
    if (base::Status asked = session.prompt(prompts[answers.size()]); !asked.ok()) {
      outcome = asked;
      unfinished = true;
      break;
    }
    base::Result<base::Secret> line = session.answer();
    if (!line.ok()) {
      outcome = line.error();
      unfinished = true;
      break;
    }
    answers.push_back(std::move(line.value()));
    if (answers.back().empty()) break;
  }
  if (base::Status restored = session.end(); !restored.ok()) return {restored, false};
  if ((session.signalled() || session.modesLost()) && unfinished) return {{}, true};
  return {outcome, false};
}

bool standardInputIsAFile() {
  struct stat status {};
  return fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
}

// Waits until a non-blocking standard input that had nothing has bytes or
// its end.
base::Status awaitInput() {
  pollfd ready{STDIN_FILENO, POLLIN, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return posixError("poll /dev/stdin", errno);
  }
  return {};
}

}  // namespace

base::Result<bool> NativePasswordSource::atTerminal() {
  if (isatty(STDIN_FILENO) != 0) return true;
  if (errno == ENOTTY || errno == EINVAL) return false;
  return posixError("isatty /dev/stdin", errno);
}

base::Result<std::vector<base::Secret>> NativePasswordSource::readTyped(std::span<const std::string_view> prompts) {
  std::vector<base::Secret> answers;
  for (;;) {
    const Attempt attempt = askInOneSession(prompts, answers);
    if (attempt.askAgain) continue;
    if (!attempt.status.ok()) return attempt.status.error();
    return answers;
  }
}

base::Result<std::optional<base::Secret>> NativePasswordSource::readLine() {
  // A file is read ahead and seeked back; anything else a byte at a time,
  // so that no byte after the line is taken from standard input.
  const bool file = standardInputIsAFile();
  return readLineGivingBack(
      [file](std::span<char> buffer) -> base::Result<std::size_t> {
        for (;;) {
          const ssize_t got = ::read(STDIN_FILENO, buffer.data(), file ? buffer.size() : 1);
          if (got >= 0) return static_cast<std::size_t>(got);
          if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (base::Status ready = awaitInput(); !ready.ok()) return ready.error();
          } else if (errno != EINTR) {
            return posixError("read /dev/stdin", errno);
          }
        }
      },
      lines_,
      [](std::size_t past) -> base::Status {
        if (::lseek(STDIN_FILENO, -static_cast<off_t>(past), SEEK_CUR) < 0) return posixError("seek /dev/stdin", errno);
        return {};
      });
}

}  // namespace platform
