// Both programs at a terminal: a pseudo-terminal as the controlling
// terminal and standard input, standard output and standard error pipes.
// The prompts appear on the terminal, echo is off while a password is
// typed, and on again after every way out: an answer, a signal that ends
// the program, a stop (on while stopped, off again after it continues, also
// after a stop that cannot be caught), memory that runs out; a terminal left
// raw, or set to echo line feeds or to show them bare, is read as lines and
// left so; a terminal call that fails is reported.
// The harness is testing/terminal_run.h.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <utility>
#include <vector>

#include "testing/build_facts.h"
#include "testing/entries.h"
#include "testing/program_runner.h"
#include "testing/terminal_run.h"
#include "testing/texts.h"

namespace e2e {
namespace {

using test::continued;
using test::Controlling;
using test::exitedWith;
using test::killedBy;
using test::onPath;
using test::ShellRun;
using test::Start;
using test::stoppedBy;
using test::TerminalRun;

// RFC 7914, section 11: P "passwd", S "salt", c 1, dkLen 64.
const std::string kPbkdf2Entry =
    R"({"type":"pbkdf2","hash":"sha-256","key":"55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc)"
    R"(49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783","salt":"73616c74","iterations":1})";

// An entry that takes far longer to check than any test waits.
const std::string kSlowEntry =
    R"({"type":"pbkdf2","hash":"sha-256","key":"00112233445566778899aabbccddeeff","salt":"00",)"
    R"("iterations":2000000000})";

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
      ASSERT_TRUE(exitedWith(run.nextState(), status)) << typed << where;
      EXPECT_TRUE(run.echoOn());
      // The prompt and the line feed after the answer on the terminal, which
      // turns the line feed into CR LF; the answer on standard error.
      ASSERT_TRUE(run.waitFor("\r\n"));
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
       "Couldn't read password: the typed password begins with the bytes of a byte order mark (EF BB BF): type it "
       "without them"},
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
    ASSERT_TRUE(exitedWith(run.nextState(), c.err.empty() ? 0 : 1)) << c.first;
    EXPECT_TRUE(run.echoOn());
    ASSERT_TRUE(run.shows(c.screen)) << run.screen;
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

TEST(AtATerminal, TheGeneratorWithStandardOutputThereTooPrintsTheEntryThere) {
  SKIP_WITHOUT_TERMINALS();
  // As a shell runs it: standard input and standard output the one
  // terminal, which is no file that its entries could grow.
  Start start = generator();
  start.outputAtTerminal = true;
  TerminalRun run(start);
  ASSERT_TRUE(run.waitFor("Password: ")) << run.err();
  run.type("pw\n");
  ASSERT_TRUE(run.waitFor("Retype password: ")) << run.screen;
  run.type("pw\n");
  ASSERT_TRUE(exitedWith(run.nextState(), 0));
  EXPECT_EQ(run.err(), "");
  const std::string prompts = "Password: \r\nRetype password: \r\n";
  ASSERT_TRUE(run.waitFor("}\r\n")) << run.screen;
  ASSERT_GT(run.screen.size(), prompts.size() + 2);
  EXPECT_EQ(run.screen.substr(0, prompts.size()), prompts);
  const std::string entry = run.screen.substr(prompts.size(), run.screen.size() - prompts.size() - 2);
  ASSERT_TRUE(run.shows(prompts + entry + "\r\n"));
  test::checkPbkdf2Entry(test::parseLine(entry), "pw");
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
      ASSERT_TRUE(killedBy(run.nextState(), signal)) << strsignal(signal) << " " << start.program;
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

// Whether uid `user` may read and run the file at `path`, as a child
// that takes that id finds.
bool userMayRun(uid_t user, const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
    _exit(access(path.c_str(), R_OK | X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The soft and hard core size limits that /proc/PID/limits shows.
std::pair<std::string, std::string> coreLimits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max core file size ", 0) != 0) continue;
    std::istringstream fields(line.substr(19));
    std::pair<std::string, std::string> shown;
    fields >> shown.first >> shown.second;
    return shown;
  }
  return {};
}

TEST(AtATerminal, AtThePromptNoCoreMayBeWrittenAndTheProcessIsNotDumpable) {
  SKIP_WITHOUT_TERMINALS();
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  if (core.rlim_max == 0) GTEST_SKIP() << "no core files allowed here";
  const std::string given = core.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(core.rlim_max);
  // As root, each program runs as nobody: the files in a process's /proc
  // folder belong to its user while it may be dumped, and to root once it
  // may not. The programs are copied where nobody may run them if the
  // tests' folder is closed to that user (a build under mktemp -d).
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  } copy;
  if (root && !userMayRun(kNobody, test::siblingPath(verifier().program))) {
    copy.path = test::makeTempFolder("qpg-as-nobody");
    ASSERT_FALSE(copy.path.empty());
    ASSERT_EQ(chmod(copy.path.c_str(), 0755), 0);
    for (const Start& program : {verifier(), generator()}) {
      for (const std::string& name : {program.program, program.program + "-readable"}) {
        std::filesystem::copy_file(test::siblingPath(name), copy.path + name);
      }
    }
    if (!userMayRun(kNobody, copy.path + verifier().program)) {
      GTEST_SKIP() << "uid 65534 may run the programs neither beside the tests nor in " << copy.path;
    }
  }
  // Under the limit as high as it may be, the program takes it to 0; its
  // twin that leaves out that step shows the limit it was given.
  for (const Start& program : {verifier(), generator()}) {
    for (const bool readable : {true, false}) {
      Start start = program;
      start.readable = readable;
      start.coreFiles = true;
      if (root) {
        start.user = kNobody;
        start.folder = copy.path;
      }
      TerminalRun run(start);
      const std::string row = start.program + (readable ? " (twin)" : "");
      ASSERT_TRUE(run.waitFor("Password: ")) << row << ": " << run.screen;
      const auto [soft, hard] = coreLimits(run.program());
      EXPECT_EQ(soft, readable ? given : "0") << row;
      EXPECT_EQ(hard, readable ? given : "0") << row;
      if (root) {
        struct stat owner {};
        ASSERT_EQ(stat(("/proc/" + std::to_string(run.program()) + "/status").c_str(), &owner), 0) << row;
        EXPECT_EQ(owner.st_uid, readable ? kNobody : 0u) << row;
      }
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
      ASSERT_TRUE(stoppedBy(run.nextState(), signal)) << time;
      EXPECT_TRUE(run.echoOn()) << strsignal(signal) << " stopped, time " << time;
      run.send(SIGCONT);
      ASSERT_TRUE(continued(run.nextState())) << strsignal(signal) << time;
      ASSERT_TRUE(run.waitFor("\r\nPassword: ")) << run.screen;
      EXPECT_FALSE(run.echoOn()) << strsignal(signal) << " continued, time " << time;
    }
    run.type("passwd\n");
    ASSERT_TRUE(exitedWith(run.nextState(), 0)) << strsignal(signal);
    EXPECT_EQ(run.err(), "Password matches\n");
    EXPECT_TRUE(run.echoOn());
  }
}

TEST(AtATerminal, TheGeneratorStoppedAtItsSecondPromptAsksThatOneAgain) {
  SKIP_WITHOUT_TERMINALS();
  TerminalRun run(generator());
  ASSERT_TRUE(run.waitFor("Password: "));
  run.type("pw\n");
  ASSERT_TRUE(run.waitFor("Retype password: "));
  run.send(SIGTSTP);
  ASSERT_TRUE(stoppedBy(run.nextState(), SIGTSTP));
  run.send(SIGCONT);
  ASSERT_TRUE(continued(run.nextState()));
  ASSERT_TRUE(run.waitFor("Retype password: "));
  EXPECT_FALSE(run.echoOn());
  run.type("pw\n");
  ASSERT_TRUE(exitedWith(run.nextState(), 0));
  ASSERT_TRUE(run.shows("Password: \r\nRetype password: \r\nRetype password: \r\n"));
  EXPECT_EQ(run.err(), "");
  const std::vector<std::string> written = test::lines(run.out());
  ASSERT_EQ(written.size(), 1u);
  test::checkPbkdf2Entry(test::parseLine(written[0]), "pw");
}

TEST(AtATerminal, AStopThatCannotBeCaughtAndChangesNothingGoesOnReading) {
  SKIP_WITHOUT_TERMINALS();
  // No shell puts its modes back: after SIGCONT the terminal is as the
  // program left it, and the read goes on without asking again.
  TerminalRun run(verifier());
  ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
  run.send(SIGSTOP);
  ASSERT_TRUE(stoppedBy(run.nextState(), SIGSTOP));
  EXPECT_FALSE(run.echoOn());
  run.send(SIGCONT);
  ASSERT_TRUE(continued(run.nextState()));
  run.type("passwd\n");
  ASSERT_TRUE(exitedWith(run.nextState(), 0));
  EXPECT_EQ(run.err(), "Password matches\n");
  ASSERT_TRUE(run.shows("Password: \r\n"));
  EXPECT_TRUE(run.echoOn());
}

TEST(AtATerminal, AStopThatCannotBeCaughtThenFgFromAShellAsksAgainWithEchoOff) {
  SKIP_WITHOUT_TERMINALS();
  const std::string bash = onPath("bash");
  if (bash.empty()) GTEST_SKIP() << "no bash here";
  // While the job is stopped the shell puts its own modes back, echo on;
  // fg continues the job and leaves them so.
  ShellRun shell(bash);
  ASSERT_TRUE(shell.waitFor("$ "));
  shell.type(test::siblingPath(verifier().program) + " '" + kPbkdf2Entry + "'\n");
  ASSERT_TRUE(shell.waitFor("Password: "));
  EXPECT_FALSE(shell.echoOn());
  const std::optional<pid_t> job = shell.job();
  ASSERT_TRUE(job);
  kill(*job, SIGSTOP);
  ASSERT_TRUE(shell.waitFor("Stopped"));
  ASSERT_TRUE(shell.waitFor("$ "));
  EXPECT_TRUE(shell.echoOn());
  shell.type("fg\n");
  ASSERT_TRUE(shell.waitFor("\r\nPassword: "));
  EXPECT_FALSE(shell.echoOn());
  const std::size_t asked = shell.screen.size();
  shell.type("passwd\n");
  ASSERT_TRUE(shell.waitFor("Password matches\r\n"));
  // (the shell's next prompt may have come too)
  EXPECT_EQ(shell.screen.substr(asked, 20), "\r\nPassword matches\r\n");
  shell.type("echo status $?\n");
  ASSERT_TRUE(shell.waitFor("status 0"));
  EXPECT_TRUE(shell.echoOn());
}

// What `stty raw` turns off of a terminal's modes.
void sttyRaw(termios& modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                                          IXON | IXOFF | IUCLC | IXANY | IMAXBEL);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | XCASE);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
}

TEST(AtATerminal, ATerminalLeftRawOrOtherwiseSetIsReadAsLinesAndLeftSo) {
  SKIP_WITHOUT_TERMINALS();
  struct Case {
    std::function<void(termios&)> modes;
    std::string typed;
    std::optional<int> killedBy;  // else the verifier's status
    int status;
    std::string err;
  };
  const auto rawIgnoringCr = [](termios& modes) {
    sttyRaw(modes);
    modes.c_iflag |= IGNCR;
  };
  // `stty echonl` would echo the Enter that ends the answer, and `stty
  // -onlcr` show the line feed after it without its carriage return.
  const auto echoingLineFeeds = [](termios& modes) { modes.c_lflag |= ECHONL; };
  const auto withoutCarriageReturns = [](termios& modes) { modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR); };
  const Case cases[] = {
      {sttyRaw, "passwd\r", std::nullopt, 0, "Password matches\n"},
      {echoingLineFeeds, "passwd\n", std::nullopt, 0, "Password matches\n"},
      {withoutCarriageReturns, "passwd\n", std::nullopt, 0, "Password matches\n"},
      {rawIgnoringCr, "passwd\r", std::nullopt, 0, "Password matches\n"},
      {sttyRaw, "pass\x03", SIGINT, 0, ""},
      {sttyRaw, "\x04", std::nullopt, 2, "Couldn't read password: end of input at the terminal\n"},
  };
  for (const Case& c : cases) {
    Start start = verifier();
    start.modes = c.modes;
    TerminalRun run(start);
    const std::string row = "row " + std::to_string(&c - cases) + ": " + testing::PrintToString(c.typed);
    ASSERT_TRUE(run.waitFor("Password: ")) << row;
    EXPECT_FALSE(run.echoOn()) << row;
    run.type(c.typed);
    if (c.killedBy) {
      ASSERT_TRUE(killedBy(run.nextState(), *c.killedBy)) << row;
    } else {
      ASSERT_TRUE(exitedWith(run.nextState(), c.status)) << row;
      ASSERT_TRUE(run.shows("Password: \r\n")) << row;
    }
    EXPECT_EQ(run.err(), c.err) << row;
    const termios after = run.modes();
    EXPECT_EQ(after.c_iflag, run.modesBeforeStart.c_iflag) << row;
    EXPECT_EQ(after.c_oflag, run.modesBeforeStart.c_oflag) << row;
    EXPECT_EQ(after.c_lflag, run.modesBeforeStart.c_lflag) << row;
  }
}

TEST(AtATerminal, WhatATypedPasswordMayNotHoldIsToldAsTyped) {
  SKIP_WITHOUT_TERMINALS();
  const std::string lead = "Couldn't read password: the typed password ";
  const std::string tooLong = lead + "is longer than 65536 bytes";
  const std::pair<std::string, std::string> cases[] = {
      {"\xef\xbb\xbfpasswd\n", lead + "begins with the bytes of a byte order mark (EF BB BF): type it without them"},
      // A Latin-1 terminal's "ÿþ".
      {"\xff\xfepasswd\n", lead + "begins with the bytes of a byte order mark (FF FE): type it without them"},
      {std::string("pass\0wd\n", 8), lead + "holds a NUL byte, which a password cannot hold"},
      {std::string(), tooLong},  // 68,000 bytes, typed by typeLongLine
  };
  for (const auto& [typed, message] : cases) {
    Start start = verifier();
    start.readable = typed.empty();  // typeLongLine waits on the bytes the run has read
    TerminalRun run(start);
    ASSERT_TRUE(run.waitFor("Password: ")) << message;
    if (!typed.empty()) {
      run.type(typed);
    } else {
      ASSERT_TRUE(run.typeLongLine(17));
    }
    ASSERT_TRUE(exitedWith(run.nextState(), 2)) << message;
    EXPECT_EQ(run.err(), message + "\n");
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
    ASSERT_TRUE(exitedWith(run.nextState(), 0)) << strsignal(signal);
    EXPECT_EQ(run.err(), "Password matches\n") << strsignal(signal);
    ASSERT_TRUE(run.waitFor("\r\n"));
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
    ASSERT_TRUE(stoppedBy(run.nextState(), SIGTSTP));
    EXPECT_TRUE(run.echoOn());
    run.send(SIGCONT);
    ASSERT_TRUE(continued(run.nextState()));
    run.send(signal);
    ASSERT_TRUE(killedBy(run.nextState(), signal)) << strsignal(signal);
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
  ASSERT_TRUE(exitedWith(run.nextState(), 0));
  EXPECT_EQ(run.err(), "Password matches\n");
}

TEST(AtATerminal, FileRefusesATerminalBeforeReadingAByteOfIt) {
  SKIP_WITHOUT_TERMINALS();
  // A line typed before the start stays in the terminal's queue, and the
  // terminal shows nothing but its own echo of it.
  const std::string marker = "marker-4271\n";
  Start start;
  start.program = "quorvel-password-verifier";
  start.arguments = {"-user", "alice", "-file", "/dev/tty"};
  start.typeAhead = marker;
  {
    TerminalRun run(start);
    ASSERT_TRUE(exitedWith(run.nextState(), 2));
    EXPECT_EQ(run.err(), "-file names a terminal, not a file of entries\n" + test::verifierUsage(start.program));
    EXPECT_EQ(run.out(), "");
    EXPECT_TRUE(run.queued(marker.size()));
    EXPECT_EQ(run.screenNow(), "marker-4271\r\n");
    EXPECT_TRUE(run.echoOn());
  }
  // Opened so that it cannot become the controlling terminal of a program
  // that has none.
  const std::string strace = onPath("strace");
  if (strace.empty() || std::system((strace + " -o /dev/null true >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no strace that may trace here";
  }
  char log[] = "/tmp/qpv-open-XXXXXX";
  const int logFile = mkstemp(log);
  ASSERT_GE(logFile, 0);
  close(logFile);
  start.wrapper = {strace, "-o", log, "-e", "trace=openat,open"};
  start.readable = true;  // strace shows the path only where it may read the run's memory
  {
    TerminalRun run(start);
    ASSERT_TRUE(exitedWith(run.nextState(), 2));
  }
  std::ifstream calls(log);
  std::string opened;
  for (std::string line; std::getline(calls, line);) {
    if (line.find("\"/dev/tty\"") != std::string::npos) opened = line;
  }
  unlink(log);
  EXPECT_NE(opened.find("O_NOCTTY"), std::string::npos) << opened;
}

// Types at each prompt, once it shows, a password that each program takes:
// the verifier's right one, the generator's "pw" twice.
testing::AssertionResult answerRightly(TerminalRun& run, const Start& start) {
  if (start.program == verifier().program) {
    if (testing::AssertionResult shown = run.waitFor("Password: "); !shown) return shown;
    run.type("passwd\n");
    return testing::AssertionSuccess();
  }
  for (const std::string_view prompt : {"Password: ", "Retype password: "}) {
    if (testing::AssertionResult shown = run.waitFor(prompt); !shown) return shown;
    run.type("pw\n");
  }
  return testing::AssertionSuccess();
}

// How each program ends after a failure of its own; ASSERT_NO_FATAL_FAILURE
// around it ends the test at a missed wait.
void expectFailure(TerminalRun& run, const Start& start, const std::string& message) {
  if (start.program == verifier().program) {
    ASSERT_TRUE(exitedWith(run.nextState(), 2)) << message;
    EXPECT_EQ(run.err(), message + "\n");
  } else {
    ASSERT_TRUE(exitedWith(run.nextState(), 1)) << message;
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
    ASSERT_NO_FATAL_FAILURE(expectFailure(run, start, message));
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
    ASSERT_TRUE(exitedWith(run.nextState(), 0)) << start.program;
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

// The number, counting from 1 among the calls of `call` in strace's log of
// a run, of the first or the last one whose line holds `holding`; 0 when
// none does.
int callNumber(const std::string& log, const std::string& call, const std::string& holding, bool last) {
  std::ifstream file(log);
  int calls = 0, found = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(call + "(", 0) != 0) continue;
    ++calls;
    if (line.find(holding) == std::string::npos) continue;
    found = calls;
    if (!last) break;
  }
  return found;
}

TEST(AtATerminal, AFailingTerminalCallIsReportedAndAFailedRestoreTriedAgain) {
  SKIP_WITHOUT_TERMINALS();
  const std::string strace = onPath("strace");
  if (strace.empty() || std::system((strace + " -o /dev/null true >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no strace that may trace here";
  }
  struct Case {
    std::string call;     // the system call that fails with EIO
    std::string holding;  // what its line in strace's log holds
    bool last;            // the last such call, else the first
    int failing;          // how many calls of it from there on: 1, or 2 for every one
    Controlling controlling;
    std::string message;  // empty: the run goes as without the failure
  };
  const std::string restore = "Couldn't read password: tcsetattr /dev/tty: Input/output error";
  const Case cases[] = {
      // The restore, tried again at once.
      {"ioctl", "TCSETSF", true, 1, Controlling::kStandardInput, ""},
      {"ioctl", "TCSETSF", true, 2, Controlling::kStandardInput,
       restore + "; echo may still be off (stty echo turns it back on)"},
      // Standard input's isatty: a failure other than "not a terminal".
      {"ioctl", "ioctl(0, TCGETS", false, 1, Controlling::kStandardInput,
       "Couldn't read password: isatty /dev/stdin: Input/output error"},
      // Echo off at a terminal that is not the controlling one: named as used.
      {"ioctl", "TCSETSF", false, 1, Controlling::kAnother,
       "Couldn't read password: tcsetattr /dev/stdin: Input/output error"},
      {"write", "Password: ", false, 1, Controlling::kStandardInput,
       "Couldn't read password: write /dev/tty: Input/output error"},
  };
  char log[] = "/tmp/qpg-calls-XXXXXX";
  const int logFile = mkstemp(log);
  ASSERT_GE(logFile, 0);
  close(logFile);
  for (const Case& c : cases) {
    for (Start start : {verifier(), generator()}) {
      const std::string row = start.program + ", " + c.holding + " " + std::to_string(c.failing);
      // A run as it should go finds the call; a second run fails it.
      start.controlling = c.controlling;
      // strace shows what a write wrote only where it may read the run's memory.
      start.readable = c.call == "write";
      start.wrapper = {strace, "-o", log, "-e", "trace=ioctl,write"};
      {
        TerminalRun run(start);
        ASSERT_TRUE(answerRightly(run, start)) << row;
        ASSERT_TRUE(exitedWith(run.nextState(), 0)) << row;
      }
      const int number = callNumber(log, c.call, c.holding, c.last);
      ASSERT_GT(number, 0) << row;
      // This strace takes no range: the second failure fails every call after the first too.
      start.wrapper = {strace,
                       "-o",
                       "/dev/null",
                       "-e",
                       "trace=" + c.call,
                       "-e",
                       "inject=" + c.call + ":error=EIO:when=" + std::to_string(number) + (c.failing > 1 ? "+" : "")};
      TerminalRun run(start);
      if (c.message.empty() || c.failing == 2) {
        ASSERT_TRUE(answerRightly(run, start)) << row;
      }
      if (c.message.empty()) {
        ASSERT_TRUE(exitedWith(run.nextState(), 0)) << row;
        EXPECT_EQ(run.err(), start.program == verifier().program ? "Password matches\n" : "") << row;
        EXPECT_EQ(test::lines(run.out()).size(), start.program == verifier().program ? 0u : 1u) << row;
      } else {
        ASSERT_NO_FATAL_FAILURE(expectFailure(run, start, c.message)) << row;
      }
      // Echo is off only where both tries to put it back failed.
      EXPECT_EQ(run.echoOn(), c.failing == 1) << row;
      if (c.failing == 1 && !c.message.empty()) {
        EXPECT_EQ(run.screenNow(), "") << row;
      }
    }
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
    // The line buffer grows with the chunks, past what the heap holds.
    ASSERT_TRUE(run.typeLongLine(16));
    if (start.program == verifier().program) {
      ASSERT_TRUE(exitedWith(run.nextState(), 2));
      EXPECT_EQ(run.err(), "Out of memory\n");
    } else {
      ASSERT_TRUE(exitedWith(run.nextState(), 1));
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
  ASSERT_TRUE(stoppedBy(stopped, SIGTTOU));
  EXPECT_TRUE(run.echoOn());
  EXPECT_EQ(run.screenNow(), "");

  run.continueInForeground();
  ASSERT_TRUE(continued(run.nextState()));
  ASSERT_TRUE(run.waitFor("Password: ")) << run.screen;
  EXPECT_FALSE(run.echoOn());
  run.type("passwd\n");
  ASSERT_TRUE(exitedWith(run.nextState(), 0));
  EXPECT_EQ(run.err(), "Password matches\n");
  ASSERT_TRUE(run.shows("Password: \r\n")) << run.screen;
  EXPECT_TRUE(run.echoOn());
}

}  // namespace
}  // namespace e2e
