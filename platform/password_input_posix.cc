// Passwords on POSIX systems: typed at the terminal as OpenBSD's
// readpassphrase(3) reads them, or the lines of a pipe or file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "platform/password_input.h"
#include "platform/system_error.h"

namespace platform {
namespace {

// The signals whose default action ends or stops the process and that can
// be caught. While a password is typed each one that is not ignored only
// records that it came; once the terminal is back as it was, it is sent
// again and takes its old action.
constexpr int kCaught[] = {SIGALRM, SIGHUP,  SIGINT,    SIGPIPE, SIGPROF, SIGQUIT, SIGTERM, SIGTSTP,
                           SIGTTIN, SIGTTOU, SIGVTALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
constexpr std::size_t kCaughtCount = std::size(kCaught);

volatile sig_atomic_t received[kCaughtCount];

extern "C" void recordSignal(int signal) {
  for (std::size_t i = 0; i < kCaughtCount; ++i) {
    if (kCaught[i] == signal) received[i] = 1;
  }
}

bool anyReceived() {
  for (const volatile sig_atomic_t& r : received) {
    if (r != 0) return true;
  }
  return false;
}

bool isStop(int signal) { return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU; }

// Our handler in place of the old actions, for one prompt.
class Catching {
 public:
  Catching() {
    sigemptyset(&set_);
    for (std::size_t i = 0; i < kCaughtCount; ++i) {
      received[i] = 0;
      sigaction(kCaught[i], nullptr, &old_[i]);
      // A signal ignored when the program started stays ignored (nohup).
      installed_[i] = (old_[i].sa_flags & SA_SIGINFO) != 0 || old_[i].sa_handler != SIG_IGN;
      if (!installed_[i]) continue;
      struct sigaction record {};
      record.sa_handler = recordSignal;
      sigemptyset(&record.sa_mask);
      record.sa_flags = 0;  // no SA_RESTART: a signal ends a wait at once
      sigaction(kCaught[i], &record, nullptr);
      sigaddset(&set_, kCaught[i]);
    }
  }

  const sigset_t& set() const { return set_; }

  // REQUIRES: the caught signals are blocked
  void restoreActions() {
    for (std::size_t i = 0; i < kCaughtCount; ++i) {
      if (installed_[i]) sigaction(kCaught[i], &old_[i], nullptr);
    }
  }

  // Sends each signal that came to the process again; while they are
  // blocked they wait. Says whether one of them was a stop.
  bool raiseReceived() {
    bool stop = false;
    for (std::size_t i = 0; i < kCaughtCount; ++i) {
      if (received[i] == 0) continue;
      raise(kCaught[i]);
      stop = stop || isStop(kCaught[i]);
    }
    return stop;
  }

 private:
  sigset_t set_;
  struct sigaction old_[kCaughtCount];
  bool installed_[kCaughtCount];
};

base::Error interrupted() { return posixError("read /dev/tty", EINTR); }

// Writes all of bytes unless a caught signal comes first.
void writeTerminal(int terminal, std::string_view bytes) {
  while (!bytes.empty() && !anyReceived()) {
    const ssize_t written = ::write(terminal, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Waits for the typed line with the caught signals blocked except during
// the wait itself, so that none can come between looking for one and
// starting to wait; a signal that came ends the read.
base::Result<std::size_t> readTerminal(int terminal, std::span<char> buffer, const sigset_t& caught) {
  for (;;) {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &caught, &before);
    if (anyReceived()) {
      sigprocmask(SIG_SETMASK, &before, nullptr);
      return interrupted();
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(terminal, &readable);
    const int ready = pselect(terminal + 1, &readable, nullptr, nullptr, nullptr, &before);
    const int error = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (ready < 0) {
      if (error == EINTR) continue;
      return posixError("select /dev/tty", error);
    }
    const ssize_t got = ::read(terminal, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return posixError("read /dev/tty", errno);
  }
}

struct Attempt {
  base::Result<base::Secret> password;
  bool stopped;  // the process was stopped: ask again
};

Attempt promptOnce(std::string_view prompt) {
  // The controlling terminal, or standard input itself without one.
  const int opened = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int terminal = opened >= 0 ? opened : STDIN_FILENO;
  termios saved{};
  if (tcgetattr(terminal, &saved) != 0) {
    const int error = errno;
    if (opened >= 0) ::close(opened);
    return {posixError("tcgetattr /dev/tty", error), false};
  }

  Catching catching;
  base::Result<base::Secret> password = interrupted();
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  // In the background this stops the process (SIGTTOU) until it may.
  int set = 0;
  while ((set = tcsetattr(terminal, TCSAFLUSH, &quiet)) != 0 && errno == EINTR && !anyReceived()) {
  }
  const bool quieted = set == 0;
  if (!quieted && !anyReceived()) password = posixError("tcsetattr /dev/tty", errno);
  if (quieted) {
    writeTerminal(terminal, prompt);
    password = readFirstLine([&](std::span<char> buffer) { return readTerminal(terminal, buffer, catching.set()); });
  }

  // Everything back as it was with the caught signals blocked, so that
  // none can act in between; then those that came take their old action.
  sigset_t before;
  sigprocmask(SIG_BLOCK, &catching.set(), &before);
  if (quieted) {
    // The line feed typed was not echoed.
    while (::write(terminal, "\n", 1) < 0 && errno == EINTR) {
    }
    while (tcsetattr(terminal, TCSAFLUSH, &saved) != 0 && errno == EINTR) {
    }
  }
  catching.restoreActions();
  if (opened >= 0) ::close(opened);
  const bool stopped = catching.raiseReceived();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return {std::move(password), stopped};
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

bool NativePasswordSource::atTerminal() { return isatty(STDIN_FILENO) != 0; }

base::Result<base::Secret> NativePasswordSource::readTyped(std::string_view prompt) {
  for (;;) {
    Attempt attempt = promptOnce(prompt);
    // Continued after a stop: the prompt again, with echo off again.
    if (!attempt.stopped) return std::move(attempt.password);
  }
}

base::Result<std::optional<base::Secret>> NativePasswordSource::readLine() {
  // A file is read ahead and seeked back; anything else a byte at a time,
  // so that no byte after the line is taken from standard input.
  const bool file = standardInputIsAFile();
  base::Result<std::optional<base::Secret>> line = readLineGivingBack(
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
      lines_ + 1,
      [](std::size_t past) -> base::Status {
        if (::lseek(STDIN_FILENO, -static_cast<off_t>(past), SEEK_CUR) < 0) return posixError("seek /dev/stdin", errno);
        return {};
      });
  if (line.ok() && line.value()) ++lines_;
  return line;
}

}  // namespace platform
