// Both programs at a terminal: a pseudo-terminal as the controlling
// terminal and standard input, standard output and standard error pipes.
// The prompts appear on the terminal, echo is off while a password is
// typed, and on again after every way out: an answer, a signal that ends
// the program, a stop (on while stopped, off again after it continues),
// memory that runs out; a terminal that cannot be put back is reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/build_facts.h"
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

// Which terminal the program has as its controlling terminal.
enum class Controlling {
  kStandardInput,  // the one that is its standard input, as in a shell
  kAnother,        // a second pseudo-terminal
  kNone,           // none: it starts in a session of its own (setsid)
};

struct Start {
  std::string program;  // beside the tests
  std::vector<std::string> arguments;
  int ignored = 0;        // a signal ignored when the program starts, as nohup does
  std::string typeAhead;  // typed before the program starts
  // What starts the program (strace and its options): the program's path
  // and arguments follow these.
  std::vector<std::string> wrapper;
  std::vector<std::string> environment;  // NAME=value, besides the test's own
  Controlling controlling = Controlling::kStandardInput;
  // Started in the background, as a shell's `&` does; the leader makes it
  // the foreground job once it has stopped and continueInForeground() is
  // called.
  bool background = false;
  int lowestDescriptor = 0;  // when set, every descriptor below it is open as the program starts
  // The program's twin that leaves its descriptors and I/O figures readable
  // through /proc, which the program itself closes to all but root.
  bool readable = false;
  bool coreFiles = false;  // the core size limit as high as the hard limit allows, not 0
};

#if defined(QPG_SANITIZE)
// The sanitizers' options for the program: the faults that a test sends
// take the default action, as without the sanitizers, whose own handlers
// would report them; under strace no leak check, which cannot run traced.
std::string sanitizerOptions(bool traced) {
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string options =
      "ASAN_OPTIONS=" + std::string(given != nullptr ? given : "") + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
  if (traced) options += ":detect_leaks=0";
  return options;
}
#endif

// The program in the foreground of a session of its own, as a shell runs a
// job: a session leader holds the pseudo-terminal as its controlling
// terminal and starts the program in a process group of its own, which it
// makes the terminal's foreground group. Its group is not orphaned, so stop
// signals stop it; Start can leave it in the background, give it another
// controlling terminal or none. The leader reports every change of the
// program's state (waitpid with WUNTRACED and WCONTINUED) through a pipe.
// Core files are off unless Start asks for them.
class TerminalRun {
 public:
  explicit TerminalRun(const Start& start) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
    if (openpty(&otherMaster_, &otherSlave_, nullptr, nullptr, nullptr) != 0) std::abort();
    if (pipe(out_) != 0 || pipe(err_) != 0 || pipe(states_) != 0 || pipe(commands_) != 0) std::abort();
    type(start.typeAhead);
    // The terminal takes typed bytes into its input queue a moment after
    // the write: the program must not start before they are there.
    if (!queued(start.typeAhead.size())) std::abort();
    echoBeforeStart = echoOn();
    const std::string name = start.program + (start.readable ? "-readable" : "");
    std::vector<std::string> command = start.wrapper;
    command.push_back(start.wrapper.empty() ? name : siblingPath(name));
    command.insert(command.end(), start.arguments.begin(), start.arguments.end());
    const std::string path = start.wrapper.empty() ? siblingPath(name) : start.wrapper[0];
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int controlling = start.controlling == Controlling::kAnother ? otherSlave_ : slave_;
    std::vector<std::string> environment = start.environment;
#if defined(QPG_SANITIZE)
    environment.push_back(sanitizerOptions(!start.wrapper.empty()));
#endif

    leader_ = fork();
    if (leader_ == 0) {
      setsid();
      ioctl(controlling, TIOCSCTTY, 0);
      const pid_t program = fork();
      if (program == 0) {
        if (start.controlling == Controlling::kNone) {
          setsid();
        } else {
          setpgid(0, 0);
          signal(SIGTTOU, SIG_IGN);
          if (!start.background) tcsetpgrp(controlling, getpid());
        }
        rlimit core{0, 0};
        if (start.coreFiles) {
          getrlimit(RLIMIT_CORE, &core);
          core.rlim_cur = core.rlim_max;
        }
        setrlimit(RLIMIT_CORE, &core);
        // Nothing of the test's own signal set-up (it ignores SIGPIPE) is handed on.
        for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (start.ignored != 0) signal(start.ignored, SIG_IGN);
        for (std::string& variable : environment) putenv(variable.data());
        dup2(slave_, STDIN_FILENO);
        dup2(out_[1], STDOUT_FILENO);
        dup2(err_[1], STDERR_FILENO);
        for (const int fd : {master_, slave_, otherMaster_, otherSlave_, out_[0], out_[1], err_[0], err_[1], states_[0],
                             states_[1], commands_[0], commands_[1]}) {
          close(fd);
        }
        fillDescriptorsBelow(start.lowestDescriptor);
        execv(path.c_str(), argv.data());
        _exit(127);
      }
      // Set on both sides, so that the group exists before either goes on;
      // a program in a session of its own sets up its own.
      if (start.controlling != Controlling::kNone) setpgid(program, program);
      close(commands_[1]);
      (void)!write(states_[1], &program, sizeof program);
      bool waitedForForeground = false;
      for (;;) {
        int status = 0;
        if (waitpid(program, &status, WUNTRACED | WCONTINUED) != program) _exit(1);
        (void)!write(states_[1], &status, sizeof status);
        if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
        if (start.background && WIFSTOPPED(status) && !waitedForForeground) {
          waitedForForeground = true;
          char go = 0;
          if (read(commands_[0], &go, 1) != 1) continue;
          tcsetpgrp(controlling, program);
          kill(program, SIGCONT);
        }
      }
    }
    close(out_[1]);
    close(err_[1]);
    close(states_[1]);
    close(commands_[0]);
    if (!readState(&program_)) std::abort();
  }

  ~TerminalRun() {
    kill(program_, SIGKILL);
    kill(program_, SIGCONT);
    close(commands_[1]);
    waitpid(leader_, nullptr, 0);
    for (const int fd : {master_, slave_, otherMaster_, otherSlave_, out_[0], err_[0], states_[0]}) close(fd);
  }

  pid_t program() const { return program_; }

  // For a background run that has stopped: the leader makes the program
  // the terminal's foreground job and continues it.
  void continueInForeground() const { (void)!write(commands_[1], "g", 1); }

  // What the other pseudo-terminal shows so far, when it is not the one the
  // program's standard input is.
  std::string otherScreen() const { return available(otherMaster_); }

  // Everything the terminal has shown so far.
  const std::string& screenNow() {
    screen += available(master_);
    return screen;
  }

  // Whether the program has changed its state (ended, most likely) since
  // the last nextState, without taking the change.
  bool changed() const {
    pollfd fd{states_[0], POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
  }

  // The processor time, user and system, that the program has had so far.
  double cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(program_) + "/stat");
    const std::string fields{std::istreambuf_iterator<char>(stat), {}};
    // The command name, field 2, is in parentheses and may hold spaces.
    std::istringstream afterName(fields.substr(fields.rfind(')') + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) afterName >> skipped;
    unsigned long long userTicks = 0, systemTicks = 0;  // fields 14 and 15
    afterName >> userTicks >> systemTicks;
    return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // The bytes the program has read so far, from any descriptor.
  std::uint64_t bytesRead() const {
    std::ifstream io("/proc/" + std::to_string(program_) + "/io");
    for (std::string line; std::getline(io, line);) {
      if (line.rfind("rchar:", 0) == 0) return std::stoull(line.substr(6));
    }
    return 0;
  }

  // Whether the program has read `total` bytes in all, or changed its
  // state, within the bound.
  bool readOrChanged(std::uint64_t total) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      if (changed() || bytesRead() >= total) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      usleep(1000);
    }
  }

  // Limits the program's address space to what it uses now, so that it
  // can map no more memory.
  bool limitAddressSpaceToNow() const {
    std::ifstream status("/proc/" + std::to_string(program_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmSize:", 0) != 0) continue;
      const rlim_t bytes = std::stoull(line.substr(7)) * 1024;  // in kB
      const rlimit limit{bytes, bytes};
      return prlimit(program_, RLIMIT_AS, &limit, nullptr) == 0;
    }
    return false;
  }

  // Reads what the terminal shows until `text` appears after what an
  // earlier call found; false when it does not come.
  bool waitFor(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::size_t found;
    while ((found = screen.find(text, seen_)) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !showMore()) return false;
    }
    seen_ = found + text.size();
    return true;
  }

  // Reads what the terminal shows until it has shown as much as
  // `expected`, or the bound passes; whether it shows exactly that.
  bool shows(std::string_view expected) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (screen.size() < expected.size() && std::chrono::steady_clock::now() < deadline && showMore()) {
    }
    return screen == expected;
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

  // Adds to the screen what the terminal shows within 100 ms; false once
  // it can show nothing more.
  bool showMore() {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) return true;
    char buffer[256];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    screen.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  static std::string available(int master) {
    std::string shown;
    pollfd fd{master, POLLIN, 0};
    char buffer[256];
    while (poll(&fd, 1, 0) > 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    return shown;
  }

  // In the program's child, just before it starts: every free descriptor
  // below `lowest` opened on /dev/null, the limit raised to allow it.
  static void fillDescriptorsBelow(int lowest) {
    if (lowest == 0) return;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, static_cast<rlim_t>(lowest) + 64);
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 3; fd < lowest; ++fd) {
      if (fcntl(fd, F_GETFD) == -1 && dup2(null, fd) != fd) _exit(126);
    }
  }

  int master_ = -1, slave_ = -1;
  int otherMaster_ = -1, otherSlave_ = -1;
  int out_[2] = {-1, -1}, err_[2] = {-1, -1}, states_[2] = {-1, -1}, commands_[2] = {-1, -1};
  pid_t leader_ = -1, program_ = -1;
  std::size_t seen_ = 0;
};

Start verifier(const std::string& entry = kPbkdf2Entry) {
  Start start;
  start.program = "quorvel-password-verifier";
  start.arguments = {entry};
  return start;
}

Start generator(const std::vector<std::string>& options = {}) {
  Start start;
  start.program = "quorvel-password-generator";
  start.arguments = {"-stdin"};
  start.arguments.insert(start.arguments.end(), options.begin(), options.end());
  return start;
}

bool exitedWith(std::optional<int> state, int status) {
  return state && WIFEXITED(*state) && WEXITSTATUS(*state) == status;
}

bool killedBy(std::optional<int> state, int signal) {
  return state && WIFSIGNALED(*state) && WTERMSIG(*state) == signal;
}

TEST(AtATerminal, TheVerifierPromptsThereWithEchoOff) {
  SKIP_WITHOUT_TERMINALS();
  // Standard input's terminal is where it asks, whether or not it is the
  // controlling terminal.
  for (const Controlling controlling : {Controlling::kStandardInput, Controlling::kAnother, Controlling::kNone}) {
    for (const auto& [typed, status, answer] :
         {std::tuple{"passwd\n", 0, "Password matches"}, std::tuple{"passwe\n", 1, "Password does not match"},
          std::tuple{"\x04", 2, "Couldn't read password: end of input at the terminal"}}) {
      Start start = verifier();
      start.controlling = controlling;
      TerminalRun run(start);
      const int where = static_cast<int>(controlling);
      ASSERT_TRUE(run.echoBeforeStart);
      ASSERT_TRUE(run.waitFor("Password: ")) << run.screen << where;
      EXPECT_FALSE(run.echoOn());
      run.type(typed);
      EXPECT_TRUE(exitedWith(run.nextState(), status)) << typed << where;
      EXPECT_TRUE(run.echoOn());
      // The prompt and the line feed after the answer on the terminal, which
      // turns the line feed into CR LF; the answer on standard error.
      EXPECT_TRUE(run.waitFor("\r\n"));
      EXPECT_EQ(run.screen, "Password: \r\n");
      EXPECT_EQ(run.err(), std::string(answer) + "\n") << where;
      EXPECT_EQ(run.out(), "");
      EXPECT_EQ(run.otherScreen(), "") << where;
    }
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
      {"\xef\xbb\xbfpass\n", "", "Password: \r\n",
       "Couldn't read password: line 1 begins with a byte order mark (EF BB BF): save the file as UTF-8 without it"},
      {"\x04", "", "Password: \r\n", "Couldn't read password: end of input at the terminal"},
      {"pass\n", "\x04", "Password: \r\nRetype password: \r\n", "Couldn't read password: end of input at the terminal"},
      // Both typed at once: one session, no flush between the prompts.
      {"p\xc3\xa4ss w\np\xc3\xa4ss w\n", "", "Password: \r\nRetype password: \r\n", ""},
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
    EXPECT_TRUE(run.shows(c.screen)) << run.screen;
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
  // Those that a prompt holds off until the terminal is back, then those
  // whose handler restores it (an abort, faults). The default actions of
  // SIGQUIT and the second group would leave a core file: the limit is 0.
  // SIGPIPE only with the generator: the verifier may ignore it from its
  // start (its status is its answer), and then it stays ignored at the
  // prompt too.
  const std::vector<int> signals{SIGALRM,  SIGHUP,  SIGINT,  SIGPIPE, SIGPROF, SIGQUIT,   SIGTERM,  SIGVTALRM,
                                 SIGUSR1,  SIGUSR2, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5,
                                 SIGRTMAX, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV,   SIGSYS,   SIGTRAP};
  for (const int signal : signals) {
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

TEST(AtATerminal, AQuitAtThePromptLeavesNoCoreFile) {
  SKIP_WITHOUT_TERMINALS();
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  if (core.rlim_max == 0) GTEST_SKIP() << "no core files allowed here";
  // Where a core file named by a plain core_pattern lands.
  char folder[] = "/tmp/qpg-cores-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  // Ctrl+\ at the verifier's prompt, and at the generator's second, with
  // the first answer held. Each program's twin that keeps its memory
  // readable goes first: it must leave a core file, or this system writes
  // none (a core_pattern that pipes to nothing, say) and the runs show
  // nothing.
  for (const Start& program : {verifier(), generator()}) {
    for (const bool readable : {true, false}) {
      Start start = program;
      start.readable = readable;
      start.coreFiles = true;
      TerminalRun run(start);
      ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
      if (start.program == generator().program) {
        run.type("secr\n");
        ASSERT_TRUE(run.waitFor("Retype password: ")) << run.screen;
      }
      // Nor can another process of the user read its memory (root can).
      if (geteuid() != 0) {
        const int memory = open(("/proc/" + std::to_string(run.program()) + "/mem").c_str(), O_RDONLY);
        EXPECT_EQ(memory >= 0, readable) << start.program << (readable ? " (twin)" : "");
        if (memory >= 0) close(memory);
      }
      run.send(SIGQUIT);
      const std::optional<int> state = run.nextState();
      ASSERT_TRUE(killedBy(state, SIGQUIT)) << start.program << (readable ? " (twin)" : "");
      EXPECT_TRUE(run.echoOn()) << start.program;
      if (readable && !WCOREDUMP(*state)) {
        std::filesystem::current_path(before);
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "no core file written here, not even of a program that allows one";
      }
      if (!readable) {
        EXPECT_FALSE(WCOREDUMP(*state)) << start.program << " left a core file";
      }
    }
  }
  std::filesystem::current_path(before);
  std::filesystem::remove_all(folder);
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

// Types at each prompt, once it shows, a password that each program takes:
// the verifier's right one, the generator's "pw" twice.
bool answerRightly(TerminalRun& run, const Start& start) {
  if (start.program == verifier().program) {
    if (!run.waitFor("Password: ")) return false;
    run.type("passwd\n");
    return true;
  }
  for (const std::string_view prompt : {"Password: ", "Retype password: "}) {
    if (!run.waitFor(prompt)) return false;
    run.type("pw\n");
  }
  return true;
}

// How each program ends after a failure of its own.
void expectFailure(TerminalRun& run, const Start& start, const std::string& message) {
  if (start.program == verifier().program) {
    EXPECT_TRUE(exitedWith(run.nextState(), 2)) << message;
    EXPECT_EQ(run.err(), message + "\n");
  } else {
    EXPECT_TRUE(exitedWith(run.nextState(), 1)) << message;
    test::expectFatalLine(run.err(), message);
  }
  EXPECT_EQ(run.out(), "") << message;
}

TEST(AtATerminal, TheGeneratorRefusesWhatNeedsNoPasswordBeforeItAsks) {
  SKIP_WITHOUT_TERMINALS();
  for (const auto& [options, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-hash", "md5"}, "Unknown hash type md5"},
           {{"-hash", "bcrypt", "-cost", "32"},
            "Couldn't hash password: crypto/bcrypt: cost 32 is outside allowed range (4,31)"}}) {
    const Start start = generator(options);
    TerminalRun run(start);
    expectFailure(run, start, message);
    EXPECT_EQ(run.screenNow(), "") << message;
    EXPECT_TRUE(run.echoOn());
  }
}

TEST(AtATerminal, ATerminalAtADescriptorAbove1023) {
  SKIP_WITHOUT_TERMINALS();
  // The program opens /dev/tty above 1100 descriptors held open, past
  // what an fd_set holds.
  constexpr int kHeld = 1100;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < kHeld + 64) GTEST_SKIP() << "too few descriptors allowed";
  for (Start start : {verifier(), generator()}) {
    start.lowestDescriptor = kHeld;
    start.readable = true;
    TerminalRun run(start);
    ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
    const std::string fd = "/proc/" + std::to_string(run.program()) + "/fd/" + std::to_string(kHeld);
    std::error_code gone;  // the program has ended
    EXPECT_EQ(std::filesystem::read_symlink(fd, gone), "/dev/tty") << gone.message();
    EXPECT_FALSE(run.echoOn());
    run.type(start.program == verifier().program ? "passwd\n" : "pw\n");
    if (start.program == generator().program) {
      ASSERT_TRUE(run.waitFor("Retype password: ")) << run.screen;
      run.type("pw\n");
    }
    EXPECT_TRUE(exitedWith(run.nextState(), 0)) << start.program;
    EXPECT_TRUE(run.echoOn());
    if (start.program == verifier().program) {
      EXPECT_EQ(run.err(), "Password matches\n");
    } else {
      EXPECT_EQ(run.err(), "");
      const std::vector<std::string> written = test::lines(run.out());
      ASSERT_EQ(written.size(), 1u);
      test::checkPbkdf2Entry(test::parseLine(written[0]), "pw");
    }
  }
}

// The absolute path of a program on PATH, or "" without one.
std::string onPath(const std::string& name) {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string directory; std::getline(path, directory, ':');) {
    const std::string candidate = directory + "/" + name;
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The number, counting from 1, of the ioctl call that puts the terminal
// back: the last TCSETSF in strace's log of a run.
int restoringCall(const std::string& log) {
  std::ifstream file(log);
  int calls = 0, restoring = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("ioctl(", 0) != 0) continue;
    ++calls;
    if (line.find("TCSETSF") != std::string::npos) restoring = calls;
  }
  return restoring;
}

TEST(AtATerminal, ATerminalThatCannotBePutBackIsReportedAndNothingIsWritten) {
  SKIP_WITHOUT_TERMINALS();
  const std::string strace = onPath("strace");
  if (strace.empty() || std::system((strace + " -o /dev/null true >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no strace that may trace here";
  }
  char log[] = "/tmp/qpg-ioctls-XXXXXX";
  const int logFile = mkstemp(log);
  ASSERT_GE(logFile, 0);
  close(logFile);
  for (Start start : {verifier(), generator()}) {
    // A run as it should go finds the call; a second run fails it with EIO.
    start.wrapper = {strace, "-o", log, "-e", "trace=ioctl"};
    {
      TerminalRun run(start);
      ASSERT_TRUE(answerRightly(run, start)) << run.screen;
      ASSERT_TRUE(exitedWith(run.nextState(), 0)) << start.program;
    }
    const int restoring = restoringCall(log);
    ASSERT_GT(restoring, 0) << start.program;
    start.wrapper = {strace,
                     "-o",
                     "/dev/null",
                     "-e",
                     "trace=ioctl",
                     "-e",
                     "inject=ioctl:error=EIO:when=" + std::to_string(restoring)};
    TerminalRun run(start);
    ASSERT_TRUE(answerRightly(run, start)) << run.screen;
    expectFailure(run, start, "Couldn't read password: tcsetattr /dev/tty: Input/output error");
    EXPECT_FALSE(run.echoOn()) << "the failure was injected into the restore";
  }
  unlink(log);
}

TEST(AtATerminal, MemoryThatRunsOutDuringTheReadRestoresTheTerminalFirst) {
  SKIP_WITHOUT_TERMINALS();
#if defined(QPG_SANITIZE)
  GTEST_SKIP() << "the sanitizers' allocator does not run out where the C library's does";
#endif
  for (Start start : {verifier(), generator()}) {
    // The heap grows by what each allocation needs, and no more.
    start.environment = {"GLIBC_TUNABLES=glibc.malloc.top_pad=0"};
    start.readable = true;
    TerminalRun run(start);
    ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
    ASSERT_TRUE(run.limitAddressSpaceToNow());
    // Each chunk ends with Ctrl+D, which hands it over as it is; the line
    // buffer grows with them, past what the heap holds. The next one is
    // typed once the program has read the last, so that a program that
    // has ended leaves room for what is typed.
    std::string chunk(4001, 'x');
    chunk.back() = '\x04';
    std::uint64_t read = run.bytesRead();
    for (int typed = 0; typed < 16 && !run.changed(); ++typed) {
      run.type(chunk);
      read += chunk.size() - 1;
      ASSERT_TRUE(run.readOrChanged(read));
    }
    run.type("\n");
    if (start.program == verifier().program) {
      EXPECT_TRUE(exitedWith(run.nextState(), 2));
      EXPECT_EQ(run.err(), "Out of memory\n");
    } else {
      EXPECT_TRUE(exitedWith(run.nextState(), 1));
      test::expectFatalLine(run.err(), "Out of memory");
    }
    EXPECT_TRUE(run.echoOn()) << start.program;
  }
}

TEST(AtATerminal, ABackgroundJobStopsAtThePromptAndAsksOnceInTheForeground) {
  SKIP_WITHOUT_TERMINALS();
  Start start = verifier();
  start.background = true;
  TerminalRun run(start);
  const std::optional<int> stopped = run.nextState();
  // Stopped at once, not spinning: the processor time it had up to here,
  // against the test's patience of seconds.
  EXPECT_LT(run.cpuSeconds(), 0.5);
  ASSERT_TRUE(stopped && WIFSTOPPED(*stopped) && WSTOPSIG(*stopped) == SIGTTOU);
  EXPECT_TRUE(run.echoOn());
  EXPECT_EQ(run.screenNow(), "");

  run.continueInForeground();
  const std::optional<int> continued = run.nextState();
  ASSERT_TRUE(continued && WIFCONTINUED(*continued));
  ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
  EXPECT_FALSE(run.echoOn());
  run.type("passwd\n");
  EXPECT_TRUE(exitedWith(run.nextState(), 0));
  EXPECT_EQ(run.err(), "Password matches\n");
  EXPECT_TRUE(run.shows("Password: \r\n")) << run.screen;
  EXPECT_TRUE(run.echoOn());
}

}  // namespace
}  // namespace e2e
