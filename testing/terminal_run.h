// The end-to-end tests' pseudo-terminal: a program run at it as a shell
// runs a job (TerminalRun), or an interactive bash at it (ShellRun); what
// the terminal shows, its modes, and what is typed there. Every wait is
// bounded, and a missed one says what it waited for, for an ASSERT that
// ends the test there. POSIX only (openpty, in libutil).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/program_runner.h"

namespace test {

// Generous bounds for a loaded machine; a passing run never waits them out.
inline constexpr auto kPatience = std::chrono::seconds(30);

// Where the system offers no pseudo-terminals (some containers), the tests
// are skipped rather than failed.
bool pseudoTerminalsAvailable();

#define SKIP_WITHOUT_TERMINALS()                                                       \
  if (!::test::pseudoTerminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals here"; \
  if (::test::underEmulation())                                                        \
  GTEST_SKIP() << "the terminal runs start the programs themselves, which needs the emulator"

// The absolute path of a program on PATH, or "" without one.
std::string onPath(const std::string& name);

// How a change of state that waitpid reported reads in a message; none:
// no change came within the bound.
std::string describeState(std::optional<int> state);
testing::AssertionResult exitedWith(std::optional<int> state, int status);
testing::AssertionResult killedBy(std::optional<int> state, int signal);
testing::AssertionResult stoppedBy(std::optional<int> state, int signal);
testing::AssertionResult continued(std::optional<int> state);

// A pseudo-terminal and what its screen has shown.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Everything the terminal has shown so far.
  const std::string& screenNow();

  // Reads what the terminal shows until `text` appears after what an
  // earlier call found.
  testing::AssertionResult waitFor(std::string_view text);

  // Whether everything the terminal has shown up to now, once the program
  // has stopped writing there, is exactly `expected`: a mark written at the
  // terminal's own side comes after all that was written there before it,
  // and is read up to.
  testing::AssertionResult shows(std::string_view expected);

  termios modes() const;
  bool echoOn() const;

  // Whether echo turns to `on` within the bound.
  testing::AssertionResult echoBecomes(bool on) const;

  // Types text and returns once the terminal has taken it in, under its
  // settings of that moment: a poll on the terminal's side processes what
  // was written to it before it answers (Linux's n_tty_poll), where the
  // terminal would otherwise take it a moment later, maybe after a stop
  // has turned echo back on.
  void type(std::string_view text) const;

  // Whether the terminal's input queue holds `count` bytes within the bound
  // (whole lines, as a canonical terminal counts them).
  testing::AssertionResult queued(std::size_t count) const;

  std::string screen;

 protected:
  // What the terminal shows and has not been read yet.
  static std::string available(int master);

  int master_ = -1, slave_ = -1;

 private:
  // Adds to the screen what the terminal shows within 100 ms; false once
  // it can show nothing more.
  bool showMore();

  std::size_t seen_ = 0;
};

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
  // The terminal's modes as the program starts, from those it has (`stty
  // raw`, say); none: as a new pseudo-terminal has them.
  std::function<void(termios&)> modes;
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
  // Standard output the terminal too, as a shell leaves it, not a pipe.
  bool outputAtTerminal = false;
  // The user and group id the program runs under, dropped to (by root)
  // just before it starts; none: the test's own.
  std::optional<uid_t> user;
  // The folder that holds the program, ending in the separator, when not
  // the tests' own.
  std::string folder;
};

// The program in the foreground of a session of its own, as a shell runs a
// job: a session leader holds the pseudo-terminal as its controlling
// terminal and starts the program in a process group of its own, which it
// makes the terminal's foreground group. Its group is not orphaned, so stop
// signals stop it; Start can leave it in the background, give it another
// controlling terminal or none. The leader reports every change of the
// program's state (waitpid with WUNTRACED and WCONTINUED) through a pipe.
// Core files are off unless Start asks for them; standard output (unless
// Start puts it at the terminal) and standard error are pipes.
class TerminalRun : public PseudoTerminal {
 public:
  explicit TerminalRun(const Start& start);
  ~TerminalRun();

  pid_t program() const { return program_; }

  // For a background run that has stopped: the leader makes the program
  // the terminal's foreground job and continues it.
  void continueInForeground() const;

  // What the other pseudo-terminal shows so far, when it is not the one the
  // program's standard input is.
  std::string otherScreen() const { return available(otherMaster_); }

  // Whether the program has changed its state (ended, most likely) since
  // the last nextState, without taking the change.
  bool changed() const;

  // The processor time, user and system, that the program has had so far.
  double cpuSeconds() const;

  // The bytes the program has read so far, from any descriptor.
  std::uint64_t bytesRead() const;

  // Whether the program has read `total` bytes in all, or changed its
  // state, within the bound.
  testing::AssertionResult readOrChanged(std::uint64_t total) const;

  // Types one line of `chunks` times 4000 bytes and Enter. Each chunk ends
  // with Ctrl+D, which hands it over as it is (a terminal's line holds 4095
  // bytes at most); the next is typed once the program has read the last,
  // so that a program that has ended leaves room for what is typed, and
  // none once it has changed its state.
  testing::AssertionResult typeLongLine(int chunks);

  // Limits the program's address space to what it uses now, so that it
  // can map no more memory.
  bool limitAddressSpaceToNow() const;

  void send(int signal) const;

  // The program's next change of state, as waitpid reports it; none when
  // it does not come.
  std::optional<int> nextState(std::chrono::milliseconds within = kPatience);

  // The rest of standard output or standard error, once the program ended.
  std::string out();
  std::string err();

  bool echoBeforeStart = false;
  termios modesBeforeStart{};

 private:
  template <class T>
  bool readState(T* value, std::chrono::milliseconds within = kPatience);

  int otherMaster_ = -1, otherSlave_ = -1;
  int out_[2] = {-1, -1}, err_[2] = {-1, -1}, states_[2] = {-1, -1}, commands_[2] = {-1, -1};
  pid_t leader_ = -1, program_ = -1;
};

// An interactive bash at the pseudo-terminal, its controlling terminal,
// with job control, no start files and no line editing: what is typed is
// echoed by the terminal and read as the shell's command lines, and the
// jobs it starts write to the terminal too. Its prompt is "$ ".
class ShellRun : public PseudoTerminal {
 public:
  // REQUIRES: bash is the path of a bash
  explicit ShellRun(const std::string& bash);
  ~ShellRun();

  // The shell's one child (its foreground job) once it has started.
  std::optional<pid_t> job() const;

 private:
  pid_t shell_ = -1;
};

}  // namespace test
