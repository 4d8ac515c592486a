// The verifier's memory as it exits holds no copy of the password, whether
// the password matched or the entry, which may be the password itself, was
// at fault. The program is stopped on its way out (ptrace's exit event),
// its address space still whole, and every mapping it can read is searched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/build_facts.h"
#include "testing/program_runner.h"

namespace e2e {
namespace {

using test::ProcessResult;
using test::StartedProgram;

// Its twin that leaves its memory readable through /proc, which the
// verifier itself closes to all but root.
const std::string kVerifier = "quorvel-password-verifier-readable";
// A run whose child could not be traced exits with this before the program starts.
constexpr int kNotTraced = 125;

// ptrace's last argument, which carries a number as a pointer.
void* asData(long value) { return reinterpret_cast<void*>(value); }

// How often bytes occur in one mapping, read a mebibyte at a time; chunks
// overlap by what a copy that spans two of them needs.
int copiesInMapping(int memory, std::uint64_t begin, std::uint64_t end, std::string_view bytes) {
  constexpr std::uint64_t kChunk = 1 << 20;
  std::string chunk;
  int copies = 0;
  for (std::uint64_t at = begin; at < end; at += kChunk) {
    chunk.resize(static_cast<std::size_t>(std::min(kChunk + bytes.size() - 1, end - at)));
    // [vvar] and the like cannot be read, and hold nothing of the program's.
    const ssize_t got = pread(memory, chunk.data(), chunk.size(), static_cast<off_t>(at));
    if (got <= 0) break;
    chunk.resize(static_cast<std::size_t>(got));
    for (std::size_t found = chunk.find(bytes); found != std::string::npos; found = chunk.find(bytes, found + 1)) {
      if (found < kChunk) ++copies;  // a copy beyond is the next chunk's
    }
  }
  return copies;
}

// How often bytes occur in the memory that the stopped process can read.
int copiesIn(pid_t pid, std::string_view bytes) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (memory < 0) return -1;
  int copies = 0;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.empty() || permissions[0] != 'r') continue;
    const std::uint64_t begin = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const std::uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    copies += copiesInMapping(memory, begin, end, bytes);
  }
  close(memory);
  return copies;
}

// SIGCHLD blocked while a test waits for it with sigtimedwait.
class ChildSignals {
 public:
  ChildSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~ChildSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

  // The child's next change of state, or none within the time left.
  std::optional<int> next(pid_t child, const timespec& deadline) {
    for (;;) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) return status;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
      if (left.tv_nsec < 0) {
        left.tv_nsec += 1'000'000'000;
        --left.tv_sec;
      }
      if (left.tv_sec < 0) return std::nullopt;
      sigtimedwait(&set_, nullptr, &left);
    }
  }

 private:
  sigset_t set_, old_;
};

struct ExitSeen {
  ProcessResult result;
  int copies = -1;     // of the secret at the exit; -1 when the exit was not seen
  bool traced = true;  // false when the system refused to let the test trace it
};

// Runs the verifier with the password on standard input and counts the
// copies of secret in its memory when it exits. With marked, its
// environment holds one more copy, which the count must find.
ExitSeen runToExit(const std::vector<std::string>& arguments, const std::string& input, const std::string& secret,
                   bool marked = false) {
  ChildSignals signals;
  std::vector<std::string> argv{"qpv"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const StartedProgram program =
      test::start({.program = kVerifier, .arguments = argv, .input = input, .timeoutSeconds = 30, .childSetup = [&] {
                     if (marked) setenv("QPV_MARKER", secret.c_str(), 1);
                     if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNotTraced);
                   }});
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += 30;

  ExitSeen seen;
  // Stopped at its exec first.
  std::optional<int> status = signals.next(program.pid, deadline);
  if (status && WIFSTOPPED(*status)) {
    ptrace(PTRACE_SETOPTIONS, program.pid, nullptr, asData(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ptrace(PTRACE_CONT, program.pid, nullptr, nullptr);
    while ((status = signals.next(program.pid, deadline)) && WIFSTOPPED(*status)) {
      if (*status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
        seen.copies = copiesIn(program.pid, secret);
        ptrace(PTRACE_DETACH, program.pid, nullptr, nullptr);
        break;
      }
      ptrace(PTRACE_CONT, program.pid, nullptr, asData(WSTOPSIG(*status)));  // a signal, delivered as it came
    }
  }
  if (status && !WIFSTOPPED(*status)) {
    // Gone, and waited for, before its exit could be seen.
    seen.traced = !WIFEXITED(*status) || WEXITSTATUS(*status) != kNotTraced;
    close(program.out);
    close(program.err);
    return seen;
  }
  seen.result = seen.copies < 0 ? test::stop(program) : test::finish(program);
  return seen;
}

// 38 bytes, too long for a string to keep inside itself, and 12, short
// enough.
#define QPV_PASSWORD "exit-4b7d1c09-password-left-behind?!#%"
#define QPV_SHORT_PASSWORD "ex-4b7d1c09!"

TEST(VerifierMemoryAtExit, HoldsNoCopyOfThePassword) {
#if defined(QPG_SANITIZE)
  GTEST_SKIP() << "the sanitizers map terabytes of shadow memory, and LeakSanitizer does not run under ptrace";
#endif
  if (test::underEmulation()) {
    GTEST_SKIP() << "under qemu's user-mode emulation the process is the emulator, which keeps the arguments";
  }
  // The control: a copy in the environment, which nothing wipes, is found.
  const ExitSeen control = runToExit({R"("x")"}, "x\n", QPV_PASSWORD, true);
  if (!control.traced) GTEST_SKIP() << "this system does not let a test trace the program it starts";
  ASSERT_EQ(control.result.status, 0) << control.result.err;
  ASSERT_GE(control.copies, 1);

  struct Case {
    std::string entry;
    std::string password;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {R"(")" QPV_PASSWORD R"(")", QPV_PASSWORD, 0, "Password matches\n"},
      {R"(")" QPV_PASSWORD R"(" x)", QPV_PASSWORD, 2,
       "Entry: json: parse error at line 1, column 42: invalid character after top-level value\n"},
      {R"(")" QPV_PASSWORD, QPV_PASSWORD, 2,
       "Entry: json: parse error at line 1, column 40: unexpected end of JSON input\n"},
      {R"({"key":")" QPV_PASSWORD R"("})", QPV_PASSWORD, 0, "Password matches\n"},
      {R"({"username":"u","password":")" QPV_SHORT_PASSWORD R"("})", QPV_SHORT_PASSWORD, 0, "Password matches\n"},
  };
  for (const Case& c : cases) {
    const ExitSeen seen = runToExit({c.entry}, c.password + "\n", c.password);
    EXPECT_EQ(seen.result.status, c.status) << c.entry;
    EXPECT_EQ(seen.result.err, c.err) << c.entry;
    EXPECT_EQ(seen.copies, 0) << c.entry;
  }
}

// -file: the user's entry and the other users' bare entries, which are
// their passwords, are read from the file into memory that is wiped.
TEST(VerifierMemoryAtExit, HoldsNoCopyOfAnEntryFilesPasswords) {
#if defined(QPG_SANITIZE)
  GTEST_SKIP() << "the sanitizers map terabytes of shadow memory, and LeakSanitizer does not run under ptrace";
#endif
  if (test::underEmulation()) GTEST_SKIP() << "under qemu's user-mode emulation the process is the emulator";
  const std::string folder = test::makeTempFolder("qpv-exit-memory");
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "entries.json";
  {
    std::ofstream file(path, std::ios::binary);
    file << R"({"op":[{"username":"v","password":")" QPV_SHORT_PASSWORD R"("}],)"
            "\n"
         << R"("presenter":[{"username":"u","password":")" QPV_PASSWORD R"("}]})"
            "\n";
  }
  for (const std::string secret : {QPV_PASSWORD, QPV_SHORT_PASSWORD}) {
    const ExitSeen seen = runToExit({"-user", "u", "-file", path}, QPV_PASSWORD "\n", secret);
    if (!seen.traced) GTEST_SKIP() << "this system does not let a test trace the program it starts";
    EXPECT_EQ(seen.result.status, 0) << seen.result.err;
    EXPECT_EQ(seen.copies, 0) << secret;
  }
  std::remove(path.c_str());
  rmdir(folder.c_str());
}

}  // namespace
}  // namespace e2e
