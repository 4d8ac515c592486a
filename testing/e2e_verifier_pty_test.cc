// Both programs at a terminal: a pseudo-terminal as the controlling
// terminal and standard input, standard output and standard error pipes.
// The prompts appear on the terminal, echo is off while a password is
// typed, and on again after every way out: an answer, a signal that ends
// the program, a stop (on while stopped, off again after it continues).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testing/entries.h"
#include "testing/process.h"
#include "testing/texts.h"

namespace e2e {
namespace {

// RFC 7914, section 11: P "passwd", S "salt", c 1, dkLen 64.
const std::string kPbkdf2Entry =
    R"({"type":"pbkdf2","hash":"sha-256","key":"55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc)"
    R"(49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783","salt":"73616c74","iterations":1})";

// An entry that takes far longer to check than any test waits.
const std::string kSlowEntry =
    R"({"type":"pbkdf2","hash":"sha-256","key":"00112233445566778899aabbccddeeff","salt":"00",)"
    R"("iterations":2000000000})";

// Generous bounds for a loaded machine; a passing run never waits them out.
constexpr auto kPatience = std::chrono::seconds(30);

// Where the system offers no pseudo-terminals (some containers), the tests
// are skipped rather than failed.
bool pseudoTerminalsAvailable() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  close(master);
  close(slave);
  return true;
}

#define SKIP_WITHOUT_TERMINALS()                                               \
  if (!pseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals here"; \
  if (underEmulation()) GTEST_SKIP() << "the terminal runs start the programs themselves, which needs the emulator"

struct Start {
  std::string program;  // beside the tests
  std::vector<std::string> arguments;
  int ignored = 0;        // a signal ignored when the program starts, as nohup does
  std::string typeAhead;  // typed before the program starts
};

// The program in the foreground of a session of its own, as a shell runs a
// job: a session leader holds the pseudo-terminal as its controlling
// terminal and starts the program in a process group of its own, which it
// makes the terminal's foreground group. Its group is not orphaned, so stop
// signals stop it. The leader reports every change of the program's state
// (waitpid with WUNTRACED and WCONTINUED) through a pipe. Core files are off.
class TerminalRun {
 public:
  explicit TerminalRun(const Start& start) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
    if (pipe(out_) != 0 || pipe(err_) != 0 || pipe(states_) != 0) std::abort();
    type(start.typeAhead);
    // The terminal takes typed bytes into its input queue a moment after
    // the write: the program must not start before they are there.
    if (!queued(start.typeAhead.size())) std::abort();
    echoBeforeStart = echoOn();
    const std::string path = siblingPath(start.program);
    std::vector<std::string> arguments{start.program};
    arguments.insert(arguments.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    leader_ = fork();
    if (leader_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      const pid_t program = fork();
      if (program == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(slave_, getpid());
        signal(SIGTTOU, SIG_DFL);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Nothing of the test's own signal set-up (it ignores SIGPIPE) is handed on.
        for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (start.ignored != 0) signal(start.ignored, SIG_IGN);
        dup2(slave_, STDIN_FILENO);
        dup2(out_[1], STDOUT_FILENO);
        dup2(err_[1], STDERR_FILENO);
        for (const int fd : {master_, slave_, out_[0], out_[1], err_[0], err_[1], states_[0], states_[1]}) close(fd);
        execv(path.c_str(), argv.data());
        _exit(127);
      }
      setpgid(program, program);
      (void)!write(states_[1], &program, sizeof program);
      for (;;) {
        int status = 0;
        if (waitpid(program, &status, WUNTRACED | WCONTINUED) != program) _exit(1);
        (void)!write(states_[1], &status, sizeof status);
        if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
      }
    }
    close(out_[1]);
    close(err_[1]);
    close(states_[1]);
    if (!readState(&program_)) std::abort();
  }

  ~TerminalRun() {
    kill(program_, SIGKILL);
    kill(program_, SIGCONT);
    waitpid(leader_, nullptr, 0);
    for (const int fd : {master_, slave_, out_[0], err_[0], states_[0]}) close(fd);
  }

  // Reads what the terminal shows until `text` appears after what an
  // earlier call found; false when it does not come.
  bool waitFor(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::size_t found;
    while ((found = screen.find(text, seen_)) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return false;
      screen.append(buffer, static_cast<std::size_t>(got));
    }
    seen_ = found + text.size();
    return true;
  }

  bool echoOn() const {
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) std::abort();
    return (settings.c_lflag & ECHO) != 0;
  }

  // Whether echo turns to `on` within the bound.
  bool echoBecomes(bool on) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (echoOn() != on) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      usleep(10000);
    }
    return true;
  }

  // Types text and returns once the terminal has taken it in, under its
  // settings of that moment: a poll on the terminal's side processes what
  // was written to it before it answers (Linux's n_tty_poll), where the
  // terminal would otherwise take it a moment later, maybe after a stop
  // has turned echo back on.
  void type(std::string_view text) const {
    if (!text.empty() && write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    pollfd taken{slave_, POLLIN, 0};
    (void)poll(&taken, 1, 0);
  }

  void send(int signal) const { kill(program_, signal); }

  // Whether the terminal's input queue holds `count` bytes within the bound
  // (whole lines, as a canonical terminal counts them).
  bool queued(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      int inQueue = 0;
      if (ioctl(slave_, TIOCINQ, &inQueue) != 0) return false;
      if (static_cast<std::size_t>(inQueue) >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      usleep(1000);
    }
  }

  // The program's next change of state, as waitpid reports it; none when
  // it does not come.
  std::optional<int> nextState(std::chrono::milliseconds within = kPatience) {
    int status = 0;
    if (!readState(&status, within)) return std::nullopt;
    return status;
  }

  // The rest of standard output or standard error, once the program ended.
  std::string out() { return drain(out_[0]); }
  std::string err() { return drain(err_[0]); }

  std::string screen;
  bool echoBeforeStart = false;

 private:
  template <class T>
  bool readState(T* value, std::chrono::milliseconds within = kPatience) {
    pollfd fd{states_[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(within.count())) <= 0) return false;
    return read(states_[0], value, sizeof *value) == static_cast<ssize_t>(sizeof *value);
  }

  // Up to the end of the pipe, or what came within the bound when a
  // program that should have ended still runs.
  static std::string drain(int fd) {
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      all.append(buffer, static_cast<std::size_t>(got));
    }
    return all;
  }

  int master_ = -1, slave_ = -1;
  int out_[2] = {-1, -1}, err_[2] = {-1, -1}, states_[2] = {-1, -1};
  pid_t leader_ = -1, program_ = -1;
  std::size_t seen_ = 0;
};

Start verifier(const std::string& entry = kPbkdf2Entry) { return {"quorvel-password-verifier", {entry}, 0, ""}; }
Start generator() { return {"quorvel-password-generator", {"-stdin"}, 0, ""}; }

bool exitedWith(std::optional<int> state, int status) {
  return state && WIFEXITED(*state) && WEXITSTATUS(*state) == status;
}

bool killedBy(std::optional<int> state, int signal) {
  return state && WIFSIGNALED(*state) && WTERMSIG(*state) == signal;
}

TEST(AtATerminal, TheVerifierPromptsThereWithEchoOff) {
  SKIP_WITHOUT_TERMINALS();
  for (const auto& [typed, status, answer] :
       {std::tuple{"passwd\n", 0, "Password matches"}, std::tuple{"passwe\n", 1, "Password does not match"}}) {
    TerminalRun run(verifier());
    ASSERT_TRUE(run.echoBeforeStart);
    ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
    EXPECT_FALSE(run.echoOn());
    run.type(typed);
    EXPECT_TRUE(exitedWith(run.nextState(), status)) << typed;
    EXPECT_TRUE(run.echoOn());
    // The prompt and the line feed after the answer on the terminal, which
    // turns the line feed into CR LF; the answer on standard error.
    EXPECT_TRUE(run.waitFor("\r\n"));
    EXPECT_EQ(run.screen, "Password: \r\n");
    EXPECT_EQ(run.err(), std::string(answer) + "\n");
    EXPECT_EQ(run.out(), "");
  }
}

TEST(AtATerminal, TheGeneratorAsksTwiceThere) {
  SKIP_WITHOUT_TERMINALS();
  struct Case {
    std::string first, second;
    std::string screen;
    std::string err;  // the message of the fatal diagnostic; empty: one entry for the password
  };
  const Case cases[] = {
      {"p\xc3\xa4ss w\n", "p\xc3\xa4ss w\r\n", "Password: \r\nRetype password: \r\n", ""},
      {"pass\n", "pas\n", "Password: \r\nRetype password: \r\n", "Couldn't read password: the two passwords differ"},
      {"\n", "", "Password: \r\n", "Couldn't read password: the password is empty"},
  };
  for (const Case& c : cases) {
    TerminalRun run(generator());
    ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
    EXPECT_FALSE(run.echoOn());
    run.type(c.first);
    if (!c.second.empty()) {
      ASSERT_TRUE(run.waitFor("Retype password: ")) << run.screen;
      EXPECT_FALSE(run.echoOn());
      run.type(c.second);
    }
    EXPECT_TRUE(exitedWith(run.nextState(), c.err.empty() ? 0 : 1)) << c.first;
    EXPECT_TRUE(run.echoOn());
    EXPECT_TRUE(run.waitFor("\r\n"));
    EXPECT_EQ(run.screen, c.screen);
    if (c.err.empty()) {
      EXPECT_EQ(run.err(), "");
      const std::vector<std::string> written = test::lines(run.out());
      ASSERT_EQ(written.size(), 1u);
      test::checkPbkdf2Entry(test::parseLine(written[0]), "p\xc3\xa4ss w");
    } else {
      test::expectFatalLine(run.err(), c.err);
      EXPECT_EQ(run.out(), "");
    }
  }
}

TEST(AtATerminal, ASignalThatEndsTheProgramAtThePromptRestoresEchoFirst) {
  SKIP_WITHOUT_TERMINALS();
  // SIGQUIT's default action would leave a core file: the limit is 0.
  // SIGPIPE only with the generator: the verifier may ignore it from its
  // start (its status is its answer), and then it stays ignored at the
  // prompt too.
  for (const int signal : {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGPROF, SIGQUIT, SIGTERM, SIGVTALRM, SIGUSR1, SIGUSR2}) {
    for (const Start& start : {verifier(), generator()}) {
      if (signal == SIGPIPE && start.program == verifier().program) continue;
      TerminalRun run(start);
      ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
      ASSERT_FALSE(run.echoOn());
      run.send(signal);
      EXPECT_TRUE(killedBy(run.nextState(), signal)) << strsignal(signal) << " " << start.program;
      EXPECT_TRUE(run.echoOn()) << strsignal(signal) << " " << start.program;
      EXPECT_EQ(run.err(), "") << strsignal(signal);
    }
  }
}

TEST(AtATerminal, AStopAtThePromptStopsWithEchoOnAndAsksAgainEveryTime) {
  SKIP_WITHOUT_TERMINALS();
  for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    TerminalRun run(verifier());
    ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
    run.type("pass");  // half a password, dropped with the stop
    for (int time = 1; time <= 2; ++time) {
      ASSERT_FALSE(run.echoOn());
      run.send(signal);
      const std::optional<int> stopped = run.nextState();
      ASSERT_TRUE(stopped && WIFSTOPPED(*stopped) && WSTOPSIG(*stopped) == signal) << strsignal(signal) << time;
      EXPECT_TRUE(run.echoOn()) << strsignal(signal) << " stopped, time " << time;
      run.send(SIGCONT);
      const std::optional<int> continued = run.nextState();
      ASSERT_TRUE(continued && WIFCONTINUED(*continued)) << strsignal(signal) << time;
      ASSERT_TRUE(run.waitFor("\r\nPassword: ")) << run.screen;
      EXPECT_FALSE(run.echoOn()) << strsignal(signal) << " continued, time " << time;
    }
    run.type("passwd\n");
    EXPECT_TRUE(exitedWith(run.nextState(), 0)) << strsignal(signal);
    EXPECT_EQ(run.err(), "Password matches\n");
    EXPECT_TRUE(run.echoOn());
  }
}

TEST(AtATerminal, ASignalIgnoredAtTheStartStaysIgnored) {
  SKIP_WITHOUT_TERMINALS();
  // SIGHUP and SIGINT as nohup and a shell's background jobs leave them;
  // SIGPIPE as the verifier itself ignores it, so that its answer is its
  // status whatever becomes of standard error.
  for (const int signal : {SIGHUP, SIGINT, SIGPIPE}) {
    Start start = verifier();
    start.ignored = signal == SIGPIPE ? 0 : signal;
    TerminalRun run(start);
    ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
    run.type("pass");
    run.send(signal);
    // Had the program caught the signal, it would end its read by now; a
    // program that ignores it goes on waiting whatever the delay.
    EXPECT_FALSE(run.nextState(std::chrono::milliseconds(300))) << strsignal(signal);
    run.type("wd\n");
    EXPECT_TRUE(exitedWith(run.nextState(), 0)) << strsignal(signal);
    EXPECT_EQ(run.err(), "Password matches\n") << strsignal(signal);
    EXPECT_TRUE(run.waitFor("\r\n"));
    EXPECT_EQ(run.screen, "Password: \r\n");
    EXPECT_TRUE(run.echoOn());
  }
}

TEST(AtATerminal, AfterTheReadEchoStaysOnWhileASlowEntryIsChecked) {
  SKIP_WITHOUT_TERMINALS();
  for (const int signal : {SIGTERM, SIGINT}) {
    TerminalRun run(verifier(kSlowEntry));
    ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
    run.type("passwd\n");
    ASSERT_TRUE(run.waitFor("\r\n")) << run.screen;
    ASSERT_TRUE(run.echoBecomes(true));
    run.send(SIGTSTP);
    const std::optional<int> stopped = run.nextState();
    ASSERT_TRUE(stopped && WIFSTOPPED(*stopped));
    EXPECT_TRUE(run.echoOn());
    run.send(SIGCONT);
    const std::optional<int> continued = run.nextState();
    ASSERT_TRUE(continued && WIFCONTINUED(*continued));
    run.send(signal);
    EXPECT_TRUE(killedBy(run.nextState(), signal)) << strsignal(signal);
    EXPECT_TRUE(run.echoOn());
    EXPECT_EQ(run.screen, "Password: \r\n");
  }
}

TEST(AtATerminal, WhatWasTypedBeforeThePromptIsDiscarded) {
  SKIP_WITHOUT_TERMINALS();
  Start start = verifier();
  start.typeAhead = "early\n";
  TerminalRun run(start);
  ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
  run.type("passwd\n");
  EXPECT_TRUE(exitedWith(run.nextState(), 0));
  EXPECT_EQ(run.err(), "Password matches\n");
}

}  // namespace
}  // namespace e2e
