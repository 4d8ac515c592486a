// The POSIX terminal read in a process of its own with a pseudo-terminal:
// what the end-to-end tests cannot do from outside the program, an abort
// and a fault while the read waits.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/password_input.h"

namespace platform {
namespace {

bool echoOn(int terminal) {
  termios settings{};
  return tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

enum class Ending { kAbort, kFault };

// In a child whose controlling terminal and standard input is the
// pseudo-terminal: the read waits for a line while a second thread, once
// echo is off, ends the process the way `ending` says.
[[noreturn]] void readUntilEnded(int slave, Ending ending) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, STDIN_FILENO);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // The actions a program starts with, in place of a sanitizer's handlers.
  signal(SIGABRT, SIG_DFL);
  signal(SIGSEGV, SIG_DFL);
  std::thread ender([ending] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (echoOn(STDIN_FILENO) && std::chrono::steady_clock::now() < deadline) usleep(1000);
    if (ending == Ending::kAbort) std::abort();
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  });
  ender.detach();
  NativePasswordSource source;
  constexpr std::array<std::string_view, 1> kPrompts = {"Password: "};
  (void)source.readTyped(kPrompts);
  _exit(3);
}

TEST(TypedAtATerminal, AnAbortOrAFaultDuringTheReadRestoresTheTerminalFirst) {
  for (const auto& [ending, signal] : {std::pair{Ending::kAbort, SIGABRT}, std::pair{Ending::kFault, SIGSEGV}}) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminals here";
    const pid_t child = fork();
    if (child == 0) {
      close(master);
      readUntilEnded(slave, ending);
    }
    // A handler that returned from the fault would meet it again and
    // again: the bound ends that.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << strsignal(signal) << ": the process did not end";
        break;
      }
      usleep(1000);
    }
    EXPECT_TRUE(echoOn(slave)) << strsignal(signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal) << ", status " << status;
    close(master);
    close(slave);
  }
}

}  // namespace
}  // namespace platform
