// The password on POSIX systems: a terminal read with echo off, or the
// first line of a pipe or file.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/password_input.h"
#include "platform/system_error.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The terminal's settings before echo went off, for the signal handler.
termios savedTerminal;
termios quietTerminal;
struct sigaction savedActions[sizeof kSignals / sizeof kSignals[0]];

// Puts echo back, then lets the signal do what it would have done. After a
// stop (SIGTSTP) the process goes on here: echo goes off again.
void restoreAndRaise(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  struct sigaction ours;
  sigaction(signal, nullptr, &ours);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // Only a stop returns here.
  sigaction(signal, &ours, nullptr);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quietTerminal);
}

base::Result<std::size_t> readInput(std::span<char> buffer, std::string_view name) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return posixError("read " + std::string(name), errno);
  }
}

void writeError(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

base::Result<base::Secret> readFromTerminal(std::string_view prompt) {
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
    return posixError("tcgetattr /dev/stdin", errno);
  }
  quietTerminal = savedTerminal;
  quietTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);

  struct sigaction handler {};
  handler.sa_handler = restoreAndRaise;
  sigemptyset(&handler.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &handler, &savedActions[i]);
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quietTerminal) != 0) {
    const int error = errno;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &savedActions[i], nullptr);
    return posixError("tcsetattr /dev/stdin", error);
  }

  writeError(prompt);
  base::Result<base::Secret> line =
      readFirstLine([](std::span<char> buffer) { return readInput(buffer, "/dev/stdin"); });
  // The line feed typed was not echoed either.
  writeError("\n");

  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &savedActions[i], nullptr);
  return line;
}

}  // namespace

base::Result<base::Secret> NativePasswordSource::readPassword(std::string_view prompt) {
  if (isatty(STDIN_FILENO)) return readFromTerminal(prompt);
  return readFirstLine([](std::span<char> buffer) { return readInput(buffer, "/dev/stdin"); });
}

}  // namespace platform
