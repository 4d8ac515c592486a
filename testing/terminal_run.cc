/*
 * Runs programs at a pseudo-terminal and lets a test type, read the screen, send signals and check
 * changes of state. TerminalRun forks a session leader, which forks the program; the leader writes
 * the program's pid and then its wait statuses into states_, and readState takes them out in that
 * order. In a background run, a byte through commands_ tells the leader to bring the stopped
 * program forward. PseudoTerminal keeps the screen and, in seen_, the position up to which it has
 * been matched, so that successive waits look at later text. Figures about a running program come
 * from /proc.
 */
#include "testing/terminal_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "testing/build_facts.h"

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// What the system shows of a process in /proc/PID/<name>: every figure
// that the harness reads about a program comes through here.
// A process that has just ended reads as empty: its files then fail with
// ESRCH, which an std::ifstream would throw for.
std::string procFile(pid_t pid, const std::string& name) {
  std::string text;
  const int file = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return text;
  char chunk[4096];
  for (ssize_t got; (got = read(file, chunk, sizeof chunk)) != 0;) {
    // An interrupted read is not the end of the file; any other error ends the text with what has
    // come so far.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(file);
  return text;
}

// In a child that is about to start a program: the signal actions and mask
// a program starts with, nothing of the test's own (it ignores SIGPIPE).
void defaultSignals() {
  // SIGKILL and SIGSTOP refuse a new action, which does no harm as they have the default one. An
  // exec would reset handlers by itself but would pass on ignored signals and the mask.
  for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

#if defined(QPG_SANITIZE)
// The sanitizers' options for the program: the faults that a test sends
// take the default action, as without the sanitizers, whose own handlers
// would report them; under strace no leak check, which cannot run traced;
// where core files are asked for, the core limit left as it is given, not
// taken to 0 by the runtime.
std::string sanitizerOptions(bool traced, bool coreFiles) {
  const char* given = std::getenv("ASAN_OPTIONS");
  // The fixed options come after the given ones because the runtime lets a later setting override
  // an earlier one.
  std::string options =
      "ASAN_OPTIONS=" + std::string(given != nullptr ? given : "") + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
  if (traced) options += ":detect_leaks=0";
  if (coreFiles) options += ":disable_coredump=0";
  return options;
}
#endif

// In the program's child, just before it starts: every free descriptor
// below `lowest` opened on /dev/null, the limit raised to allow it.
void fillDescriptorsBelow(int lowest) {
  if (lowest == 0) return;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // Leaves 64 descriptors of room above the filled range: for lowest = 1024 the soft limit becomes
  // at least 1088. Above the hard limit setrlimit fails, and the child exits with 126.
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, static_cast<rlim_t>(lowest) + 64);
  if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
  // This takes a free number itself, which the loop then finds in use. Neither it nor the
  // duplicates are close-on-exec, so they stay open in the program.
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 3; fd < lowest; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && dup2(null, fd) != fd) _exit(126);
  }
}

// Up to the end of the pipe, or what came within the bound when a
// program that should have ended still runs.
std::string drain(int fd) {
  std::string all;
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    // The poll gives up after 100 ms so that the deadline is checked even when nothing arrives.
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A read of 0 bytes means that the last write end has been closed, which includes copies held
    // by the program's own children.
    if (got <= 0) break;
    all.append(buffer, static_cast<std::size_t>(got));
  }
  return all;
}

// SIGINT as "INT"; a real-time signal, which has no such name, by number.
std::string signalName(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? name : "signal " + std::to_string(signal);
}

// PrintToString adds quotes and escapes control characters, so that a failure message shows them
// instead of sending them to the reader's terminal.
std::string quoted(std::string_view text) { return testing::PrintToString(std::string(text)); }

}  // namespace

bool pseudoTerminalsAvailable() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  close(master);
  close(slave);
  return true;
}

std::string onPath(const std::string& name) {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string directory; std::getline(path, directory, ':');) {
    const std::string candidate = directory + "/" + name;
    // Empty entries, as between the colons of "/bin::/usr/bin", are skipped, although a shell
    // would take them for the current directory.
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string describeState(std::optional<int> state) {
  if (!state) return "no change of state within " + std::to_string(kPatience.count()) + " s";
  if (WIFEXITED(*state)) return "exited with status " + std::to_string(WEXITSTATUS(*state));
  if (WIFSIGNALED(*state)) return "killed by " + signalName(WTERMSIG(*state));
  if (WIFSTOPPED(*state)) return "stopped by " + signalName(WSTOPSIG(*state));
  if (WIFCONTINUED(*state)) return "continued";
  return "state " + std::to_string(*state);
}

namespace {

// The callers work out matches behind a check of state, so a missing state arrives as false and is
// described as a timeout.
testing::AssertionResult expectState(std::optional<int> state, bool matches, const std::string& wanted) {
  if (state && matches) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "waited for the program to be " << wanted << ": " << describeState(state);
}

}  // namespace

// Takes the raw status from waitpid, not the exit code: on Linux a program that exits with 3 is
// reported as 3 << 8 = 768, from which WEXITSTATUS gets 3 back.
testing::AssertionResult exitedWith(std::optional<int> state, int status) {
  return expectState(state, state && WIFEXITED(*state) && WEXITSTATUS(*state) == status,
                     "exited with status " + std::to_string(status));
}

testing::AssertionResult killedBy(std::optional<int> state, int signal) {
  return expectState(state, state && WIFSIGNALED(*state) && WTERMSIG(*state) == signal,
                     "killed by " + signalName(signal));
}

testing::AssertionResult stoppedBy(std::optional<int> state, int signal) {
  return expectState(state, state && WIFSTOPPED(*state) && WSTOPSIG(*state) == signal,
                     "stopped by " + signalName(signal));
}

testing::AssertionResult continued(std::optional<int> state) {
  return expectState(state, state && WIFCONTINUED(*state), "continued");
}

// The test keeps slave_ open for the object's whole life. On Linux, reads from the master fail
// with EIO once no slave end is open, so output could otherwise not be awaited across the
// program's end.
PseudoTerminal::PseudoTerminal() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
}

PseudoTerminal::~PseudoTerminal() {
  close(master_);
  close(slave_);
}

const std::string& PseudoTerminal::screenNow() {
  screen += available(master_);
  return screen;
}

testing::AssertionResult PseudoTerminal::waitFor(std::string_view text) {
  const auto deadline = Clock::now() + kPatience;
  std::size_t found;
  // Searches the whole unseen part again after each read, so text that arrives split over two
  // reads is still found.
  while ((found = screen.find(text, seen_)) == std::string::npos) {
    if (Clock::now() > deadline || !showMore()) {
      return testing::AssertionFailure() << "waited for the terminal to show " << quoted(text) << " after "
                                         << quoted(screen.substr(0, seen_)) << "; it shows " << quoted(screen);
    }
  }
  // With "ab$ " on the screen and "$ " wanted, found is 2 and seen_ becomes 4. A failed wait
  // leaves seen_ where it was.
  seen_ = found + text.size();
  return testing::AssertionSuccess();
}

testing::AssertionResult PseudoTerminal::shows(std::string_view expected) {
  constexpr std::string_view kMark = "\x1f";
  // The mark has to be a byte that the program does not print itself, or the wait would stop at
  // the program's copy.
  if (write(slave_, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size())) std::abort();
  if (testing::AssertionResult marked = waitFor(kMark); !marked) return marked;
  // Cuts the mark off the end, which relies on nothing being written after it. With seen_ at the
  // new end, a later waitFor looks at new output alone.
  screen.erase(screen.size() - kMark.size());
  seen_ = screen.size();
  if (screen == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "waited for the terminal to show " << quoted(expected) << "; it shows "
                                     << quoted(screen);
}

termios PseudoTerminal::modes() const {
  termios settings{};
  if (tcgetattr(slave_, &settings) != 0) std::abort();
  return settings;
}

bool PseudoTerminal::echoOn() const { return (modes().c_lflag & ECHO) != 0; }

testing::AssertionResult PseudoTerminal::echoBecomes(bool on) const {
  const auto deadline = Clock::now() + kPatience;
  while (echoOn() != on) {
    if (Clock::now() > deadline)
      return testing::AssertionFailure() << "waited for echo to turn " << (on ? "on" : "off");
    usleep(10000);
  }
  return testing::AssertionSuccess();
}

void PseudoTerminal::type(std::string_view text) const {
  if (!text.empty() && write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  pollfd taken{slave_, POLLIN, 0};
  (void)poll(&taken, 1, 0);
}

testing::AssertionResult PseudoTerminal::queued(std::size_t count) const {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    int inQueue = 0;
    // In canonical mode this counts finished lines: "ab" without Enter gives 0, "ab\n" gives 3.
    if (ioctl(slave_, TIOCINQ, &inQueue) != 0) return testing::AssertionFailure() << "TIOCINQ: " << strerror(errno);
    if (static_cast<std::size_t>(inQueue) >= count) return testing::AssertionSuccess();
    if (Clock::now() > deadline) {
      return testing::AssertionFailure() << "waited for " << count << " bytes in the terminal's input; " << inQueue
                                         << " came";
    }
    usleep(1000);
  }
}

// Static and given its master so that it serves the second terminal of TerminalRun too. The zero
// timeout takes what is there and never waits.
std::string PseudoTerminal::available(int master) {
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

bool PseudoTerminal::showMore() {
  pollfd fd{master_, POLLIN, 0};
  // Silence counts as true: more may still come, and the caller's deadline decides when to give
  // up.
  if (poll(&fd, 1, 100) <= 0) return true;
  char buffer[256];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;
  screen.append(buffer, static_cast<std::size_t>(got));
  return true;
}

// Prepares the terminal completely before the first fork, then returns as soon as the leader has
// reported the program's pid; the program may not have reached its execv by then.
TerminalRun::TerminalRun(const Start& start) {
  if (openpty(&otherMaster_, &otherSlave_, nullptr, nullptr, nullptr) != 0) std::abort();
  if (pipe(out_) != 0 || pipe(err_) != 0 || pipe(states_) != 0 || pipe(commands_) != 0) std::abort();
  // The modes come before the type-ahead because the terminal processes typed bytes under the
  // modes of that moment.
  if (start.modes) {
    termios wanted = modes();
    start.modes(wanted);
    if (tcsetattr(slave_, TCSANOW, &wanted) != 0) std::abort();
  }
  // In canonical mode the type-ahead has to end a line, since queued does not see an unfinished
  // one and the constructor would abort after the bound.
  type(start.typeAhead);
  // The terminal takes typed bytes into its input queue a moment after
  // the write: the program must not start before they are there.
  if (!queued(start.typeAhead.size())) std::abort();
  // Recorded before the fork, so the program cannot have changed them yet.
  echoBeforeStart = echoOn();
  modesBeforeStart = modes();
  const std::string name = start.program + (start.readable ? "-readable" : "");
  const std::string programPath = start.folder.empty() ? siblingPath(name) : start.folder + name;
  std::vector<std::string> command = start.wrapper;
  // Without a wrapper argv[0] is the bare name while path is what gets executed. With the wrapper
  // {"/usr/bin/strace", "-f"} the command is those two, the program's path, then its arguments.
  // execv does not search PATH, so wrapper[0] has to be a path itself.
  command.push_back(start.wrapper.empty() ? name : programPath);
  command.insert(command.end(), start.arguments.begin(), start.arguments.end());
  const std::string path = start.wrapper.empty() ? programPath : start.wrapper[0];
  std::vector<char*> argv;
  // These pointers reach into the strings of command, which must not change or go away before
  // execv.
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int controlling = start.controlling == Controlling::kAnother ? otherSlave_ : slave_;
  std::vector<std::string> environment = start.environment;
#if defined(QPG_SANITIZE)
  environment.push_back(sanitizerOptions(!start.wrapper.empty(), start.coreFiles));
#endif

  leader_ = fork();
  if (leader_ == 0) {
    // A new session has no controlling terminal, which leaves the leader free to take one with
    // TIOCSCTTY.
    setsid();
    ioctl(controlling, TIOCSCTTY, 0);
    const pid_t program = fork();
    if (program == 0) {
      if (start.controlling == Controlling::kNone) {
        // setsid fails for a process group leader, which is why the parent side leaves out its
        // setpgid in this case.
        setsid();
      } else {
        setpgid(0, 0);
        // tcsetpgrp from a background group raises SIGTTOU, which would stop the child here.
        // defaultSignals undoes this further down.
        signal(SIGTTOU, SIG_IGN);
        if (!start.background) tcsetpgrp(controlling, getpid());
      }
      rlimit core{0, 0};
      if (start.coreFiles) {
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
      }
      setrlimit(RLIMIT_CORE, &core);
      defaultSignals();
      // Has to follow defaultSignals, which would reset it.
      if (start.ignored != 0) signal(start.ignored, SIG_IGN);
      // putenv keeps the pointer rather than a copy; the strings live on in this child until
      // execv.
      for (std::string& variable : environment) putenv(variable.data());
      dup2(slave_, STDIN_FILENO);
      dup2(start.outputAtTerminal ? slave_ : out_[1], STDOUT_FILENO);
      dup2(err_[1], STDERR_FILENO);
      for (const int fd : {master_, slave_, otherMaster_, otherSlave_, out_[0], out_[1], err_[0], err_[1], states_[0],
                           states_[1], commands_[0], commands_[1]}) {
        close(fd);
      }
      // After the closes, so that the numbers they freed are filled as well.
      fillDescriptorsBelow(start.lowestDescriptor);
      // Groups go first: after setuid the process no longer has the right to change them. A failed
      // step exits with 126, a failed execv with 127, and the test sees either as an ordinary
      // exit.
      if (start.user && (setgroups(0, nullptr) != 0 || setgid(*start.user) != 0 || setuid(*start.user) != 0)) {
        _exit(126);
      }
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    // Set on both sides, so that the group exists before either goes on;
    // a program in a session of its own sets up its own.
    if (start.controlling != Controlling::kNone) setpgid(program, program);
    // Without this the leader would hold a write end of the pipe it reads, and would never see it
    // close when the test gives up.
    close(commands_[1]);
    (void)!write(states_[1], &program, sizeof program);
    bool waitedForForeground = false;
    for (;;) {
      int status = 0;
      if (waitpid(program, &status, WUNTRACED | WCONTINUED) != program) _exit(1);
      (void)!write(states_[1], &status, sizeof status);
      if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
      // Applies to the first stop alone; later stops are reported and nothing more. If the test
      // closes the pipe instead of sending the byte, the leader goes back to waitpid and reports
      // how the program ends.
      if (start.background && WIFSTOPPED(status) && !waitedForForeground) {
        waitedForForeground = true;
        char go = 0;
        if (read(commands_[0], &go, 1) != 1) continue;
        tcsetpgrp(controlling, program);
        kill(program, SIGCONT);
      }
    }
  }
  // Drops the test's copies of the child's ends so that out and err can reach the end of their
  // pipes. The leader holds copies too, until it exits after reporting the program's end.
  close(out_[1]);
  close(err_[1]);
  close(states_[1]);
  close(commands_[0]);
  // The pid is the first thing in the pipe, ahead of any status, and has to be taken out before
  // nextState is used.
  if (!readState(&program_)) std::abort();
}

TerminalRun::~TerminalRun() {
  kill(program_, SIGKILL);
  kill(program_, SIGCONT);
  // Closed before the wait, since a leader that is still reading commands_ for a background run
  // would otherwise never exit.
  close(commands_[1]);
  waitpid(leader_, nullptr, 0);
  for (const int fd : {otherMaster_, otherSlave_, out_[0], err_[0], states_[0]}) close(fd);
}

void TerminalRun::continueInForeground() const { (void)!write(commands_[1], "g", 1); }

bool TerminalRun::changed() const {
  pollfd fd{states_[0], POLLIN, 0};
  // poll also answers when the pipe has ended, so this stays true once the leader has gone.
  return poll(&fd, 1, 0) > 0;
}

double TerminalRun::cpuSeconds() const {
  const std::string fields = procFile(program_, "stat");
  // The command name, field 2, is in parentheses and may hold spaces.
  std::istringstream afterName(fields.substr(fields.rfind(')') + 1));
  std::string skipped;
  // The text after the last ')' begins with field 3, so fields 3 to 13 are skipped, 11 in all.
  // With 100 ticks a second, 200 user and 50 system ticks give 2.5. An empty file leaves both
  // counts at 0.
  for (int field = 3; field < 14; ++field) afterName >> skipped;
  unsigned long long userTicks = 0, systemTicks = 0;  // fields 14 and 15
  afterName >> userTicks >> systemTicks;
  return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::uint64_t TerminalRun::bytesRead() const {
  std::istringstream io(procFile(program_, "io"));
  for (std::string line; std::getline(io, line);) {
    // For "rchar: 1200", substr(6) is " 1200", and stoull skips the space. The figure counts all
    // reads since the program started, so callers compare it with an earlier value.
    if (line.rfind("rchar:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

testing::AssertionResult TerminalRun::readOrChanged(std::uint64_t total) const {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    // Success may therefore mean that the program ended or stopped before it read that much; a
    // caller that needs the difference has to check the state.
    if (changed() || bytesRead() >= total) return testing::AssertionSuccess();
    if (Clock::now() > deadline) {
      return testing::AssertionFailure() << "waited for the program to read " << total << " bytes in all; it read "
                                         << bytesRead();
    }
    usleep(1000);
  }
}

testing::AssertionResult TerminalRun::typeLongLine(int chunks) {
  // 4000 letters and the Ctrl+D, which is not handed to the program; hence the size() - 1 below.
  // From 1200 bytes read, the totals awaited are 5200, then 9200.
  std::string chunk(4001, 'x');
  chunk.back() = '\x04';
  std::uint64_t read = bytesRead();
  for (int typed = 0; typed < chunks && !changed(); ++typed) {
    type(chunk);
    read += chunk.size() - 1;
    if (testing::AssertionResult taken = readOrChanged(read); !taken) return taken;
  }
  type("\n");
  return testing::AssertionSuccess();
}

bool TerminalRun::limitAddressSpaceToNow() const {
  std::istringstream status(procFile(program_, "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) != 0) continue;
    const rlim_t bytes = std::stoull(line.substr(7)) * 1024;  // in kB
    // Sets the hard limit along with the soft one, so an unprivileged program cannot raise it
    // again. A VmSize of 5000 kB gives 5120000 bytes.
    const rlimit limit{bytes, bytes};
    return prlimit(program_, RLIMIT_AS, &limit, nullptr) == 0;
  }
  return false;
}

void TerminalRun::send(int signal) const { kill(program_, signal); }

std::optional<int> TerminalRun::nextState(std::chrono::milliseconds within) {
  int status = 0;
  // Changes wait in the pipe in order, so one that came before this call is not missed. After the
  // last one the pipe has ended, and the answer is none without a wait.
  if (!readState(&status, within)) return std::nullopt;
  return status;
}

std::string TerminalRun::out() { return drain(out_[0]); }
std::string TerminalRun::err() { return drain(err_[0]); }

// T has to match what the leader wrote next: a pid_t once, then an int for each status. False
// covers a timeout, the end of the pipe and a short read alike.
template <class T>
bool TerminalRun::readState(T* value, std::chrono::milliseconds within) {
  pollfd fd{states_[0], POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(within.count())) <= 0) return false;
  return read(states_[0], value, sizeof *value) == static_cast<ssize_t>(sizeof *value);
}

ShellRun::ShellRun(const std::string& bash) {
  const char* path = std::getenv("PATH");
  std::string pathVariable = "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin");
  std::string prompt = "PS1=$ ";
  std::string term = "TERM=dumb";
  // The shell's whole environment; nothing else of the test's own reaches it. The strings have to
  // outlive the execve in the child.
  std::vector<char*> environment = {pathVariable.data(), prompt.data(), term.data()};
#if defined(QPG_SANITIZE)
  std::string sanitizers = sanitizerOptions(false, false);
  environment.push_back(sanitizers.data());
#endif
  environment.push_back(nullptr);
  shell_ = fork();
  if (shell_ == 0) {
    // The session and its controlling terminal are in place before bash starts, as its job control
    // needs them.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    defaultSignals();
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave_, fd);
    close(master_);
    close(slave_);
    const char* argv[] = {"bash", "--norc", "--noprofile", "--noediting", "-i", nullptr};
    execve(bash.c_str(), const_cast<char* const*>(argv), environment.data());
    _exit(127);
  }
}

ShellRun::~ShellRun() {
  // The job is found through the shell's list of children, so it has to be looked up and killed
  // while the shell still runs.
  if (const std::optional<pid_t> running = job()) {
    kill(*running, SIGKILL);
    kill(*running, SIGCONT);
  }
  kill(shell_, SIGKILL);
  waitpid(shell_, nullptr, 0);
}

std::optional<pid_t> ShellRun::job() const {
  // The main thread's id equals the pid, so for shell 42 this reads /proc/42/task/42/children. An
  // empty list gives none, and of several children the first is taken.
  std::istringstream children(procFile(shell_, "task/" + std::to_string(shell_) + "/children"));
  pid_t child = 0;
  if (children >> child) return child;
  return std::nullopt;
}

}  // namespace test
