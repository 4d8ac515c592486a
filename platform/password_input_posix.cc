// Passwords on POSIX systems: typed at the terminal as OpenBSD's
// readpassphrase(3) reads them (the session's rules are in
// console_session.cc, its signals in terminal_signals_posix.cc, the
// terminal's calls here), or the lines of a pipe or file.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console_session.h"
#include "platform/password_input.h"
#include "platform/system_error.h"
#include "platform/terminal_signals.h"

namespace platform {
namespace {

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

// Standard input's terminal for one session, read-write for the prompt:
// /dev/tty when standard input is the controlling terminal, else standard
// input itself. Its failures name the device used.
class TerminalConsole final : public Console {
 public:
  ~TerminalConsole() override { close(); }

  base::Status quiet() override {
    cutShort_ = false;
    if (tcgetsid(STDIN_FILENO) == getsid(0)) opened_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios saved{};
    if (tcgetattr(fd(), &saved) != 0) return failed("tcgetattr", errno);
    holdSignals(fd(), saved);
    const termios quiet = quietModes(saved);
    // In the background this stops the process (SIGTTOU) until it may.
    int set = 0;
    while ((set = tcsetattr(fd(), TCSAFLUSH, &quiet)) != 0 && errno == EINTR && !heldSignalCame()) {
    }
    if (set == 0) return {};
    const int error = errno;
    cutShort_ = releaseSignals(false).signalled;
    return failed("tcsetattr", error);
  }

  base::Status restore() override {
    const Released released = releaseSignals(true);
    cutShort_ = cutShort_ || released.signalled;
    if (released.restoreError == 0) {
      close();
      return {};
    }
    base::Error failure = failed("tcsetattr", released.restoreError);
    failure.message += kEchoMayBeOff;
    return failure;
  }

  // All of text; a held-off signal ends a write that the terminal holds
  // up, and the read after it.
  base::Status write(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t written = ::write(fd(), text.data(), text.size());
      if (written < 0 && errno == EINTR) {
        if (heldSignalCame()) return {};
        continue;
      }
      if (written <= 0) return deviceError("write", written < 0 ? errno : EIO);
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  base::Result<base::Secret> readLine() override {
    return readTypedLine([this](std::span<char> buffer) { return readSome(buffer); });
  }

  bool cutShort() override { return cutShort_; }

 private:
  int fd() const { return opened_ >= 0 ? opened_ : STDIN_FILENO; }

  void close() {
    if (opened_ >= 0) ::close(opened_);
    opened_ = -1;
  }

  base::Error deviceError(std::string_view call, int error) const {
    return posixError(std::string(call) + (opened_ >= 0 ? " /dev/tty" : " /dev/stdin"), error);
  }

  // A quiet() that failed leaves the terminal closed.
  base::Error failed(std::string_view call, int error) {
    base::Error named = deviceError(call, error);
    close();
    return named;
  }

  // What the terminal has of the line; a signal that came, or modes lost
  // during a stop that could not be caught (a shell puts its own back),
  // cut the read short. No one reads those texts: the session asks again,
  // or the signal ends the process.
  base::Result<std::size_t> readSome(std::span<char> buffer) {
    for (;;) {
      const Waited waited = waitForInput(fd());
      if (waited.error != 0) return deviceError("poll", waited.error);
      if (waited.what == Wait::kSignal) return base::Error{"cut short by a signal"};
      if (waited.what == Wait::kContinued) {
        termios now{};
        if (tcgetattr(fd(), &now) == 0 && stillQuiet(now)) continue;
        cutShort_ = true;
        return base::Error{"cut short by a stop"};
      }
      const ssize_t got = ::read(fd(), buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return deviceError("read", errno);
    }
  }

  int opened_ = -1;
  bool cutShort_ = false;
};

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
  TerminalConsole terminal;
  return readTypedAt(terminal, prompts);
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

std::optional<std::uint64_t> NativePasswordSource::inputPosition() {
  if (!standardInputIsAFile()) return std::nullopt;
  const off_t position = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (position < 0) return std::nullopt;
  return static_cast<std::uint64_t>(position);
}

void NativePasswordSource::moveInputTo(std::uint64_t position) {
  (void)::lseek(STDIN_FILENO, static_cast<off_t>(position), SEEK_SET);
}

}  // namespace platform
