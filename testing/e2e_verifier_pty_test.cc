// The verifier at a terminal: a pseudo-terminal as its standard input and
// standard error. Echo is off while it waits at its prompt, and on again
// after it exits or is killed there.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "testing/process.h"

namespace e2e {
namespace {

// RFC 7914, section 11: P "passwd", S "salt", c 1, dkLen 64.
const std::string kPbkdf2Entry =
    R"({"type":"pbkdf2","hash":"sha-256","key":"55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc)"
    R"(49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783","salt":"73616c74","iterations":1})";

// Where the system offers no pseudo-terminals (some containers), the tests
// are skipped rather than failed.
bool pseudoTerminalsAvailable() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  close(master);
  close(slave);
  return true;
}

class TerminalRun {
 public:
  // The program leads a session of its own with the terminal as its
  // controlling terminal. With stoppable, it only gets a process group of
  // its own in the test's session instead, where SIGTSTP can stop it: in a
  // session of its own its group would be orphaned, and the system discards
  // stop signals sent to those.
  explicit TerminalRun(bool stoppable = false) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0 || pipe(out_) != 0) std::abort();
    echoBeforeStart = echoOn();
    const std::string path = siblingPath("quorvel-password-verifier");
    child_ = fork();
    if (child_ == 0) {
      if (stoppable) {
        setpgid(0, 0);
      } else {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
      }
      dup2(slave_, STDIN_FILENO);
      dup2(out_[1], STDOUT_FILENO);
      dup2(slave_, STDERR_FILENO);
      close(master_);
      close(out_[0]);
      execl(path.c_str(), "qpv", kPbkdf2Entry.c_str(), nullptr);
      _exit(127);
    }
    close(out_[1]);
  }

  ~TerminalRun() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(master_);
    close(slave_);
    close(out_[0]);
  }

  // Reads what the program shows until `text` appears; false after 10 seconds.
  bool waitFor(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return false;
      screen.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  bool echoOn() const {
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) std::abort();
    return (settings.c_lflag & ECHO) != 0;
  }

  void type(std::string_view text) { (void)write(master_, text.data(), text.size()); }

  // The raw wait status once the program has ended.
  int wait() {
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return status;
  }

  pid_t child() const { return child_; }

  std::string output() {
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = read(out_[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(got));
    return out;
  }

  std::string screen;
  bool echoBeforeStart = false;

 private:
  int master_ = -1, slave_ = -1;
  int out_[2] = {-1, -1};
  pid_t child_ = -1;
};

TEST(VerifierAtATerminal, ReadsWithEchoOffAndRestoresIt) {
  if (!pseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
  if (underEmulation()) GTEST_SKIP() << "the terminal runs start the verifier themselves, which needs the emulator";
  for (const auto& [typed, status, answer] :
       {std::tuple{"passwd\n", 0, "Password matches"}, std::tuple{"passwe\n", 1, "Password does not match"}}) {
    TerminalRun run;
    ASSERT_TRUE(run.echoBeforeStart);
    ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
    EXPECT_FALSE(run.echoOn());
    run.type(typed);
    ASSERT_TRUE(run.waitFor(std::string(answer) + "\r\n")) << run.screen;
    const int ended = run.wait();
    ASSERT_TRUE(WIFEXITED(ended));
    EXPECT_EQ(WEXITSTATUS(ended), status);
    EXPECT_TRUE(run.echoOn());
    // The terminal turns the program's line feeds into CR LF.
    EXPECT_EQ(run.screen, "Password: \r\n" + std::string(answer) + "\r\n");
    EXPECT_EQ(run.output(), "");
  }
}

TEST(VerifierAtATerminal, ASignalAtThePromptRestoresEcho) {
  if (!pseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
  if (underEmulation()) GTEST_SKIP() << "the terminal runs start the verifier themselves, which needs the emulator";
  // SIGQUIT is handled alike; its default action would leave a core file.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    TerminalRun run;
    ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
    ASSERT_FALSE(run.echoOn());
    kill(run.child(), signal);
    const int ended = run.wait();
    ASSERT_TRUE(WIFSIGNALED(ended)) << signal;
    EXPECT_EQ(WTERMSIG(ended), signal);
    EXPECT_TRUE(run.echoOn()) << signal;
  }
}

TEST(VerifierAtATerminal, AStopAndContinueTurnsEchoOffAgain) {
  if (!pseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
  if (underEmulation()) GTEST_SKIP() << "the terminal runs start the verifier themselves, which needs the emulator";
  TerminalRun run(true);
  ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
  ASSERT_FALSE(run.echoOn());
  kill(run.child(), SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(run.child(), &status, WUNTRACED), run.child());
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(run.echoOn());  // stopped, the shell gets its terminal back as it was
  kill(run.child(), SIGCONT);
  for (int attempt = 0; attempt < 500 && run.echoOn(); ++attempt) usleep(10000);
  EXPECT_FALSE(run.echoOn());
  run.type("passwd\n");
  ASSERT_TRUE(run.waitFor("Password matches")) << run.screen;
  const int ended = run.wait();
  ASSERT_TRUE(WIFEXITED(ended));
  EXPECT_EQ(WEXITSTATUS(ended), 0);
  EXPECT_TRUE(run.echoOn());
}

}  // namespace
}  // namespace e2e
