// Faults that a Linux test can inject into the process itself: a random
// source that fails, a seek back on standard input that fails, a write that
// fails after the first entry or inside it, memory that runs out, and a run
// that goes on for hours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/build_facts.h"
#include "testing/entries.h"
#include "testing/program_runner.h"
#include "testing/texts.h"

namespace e2e {
namespace {

using test::ProcessResult;
using test::StartedProgram;

// The architecture that a seccomp filter sees this build's system calls
// under; 0 where the tests know none.
#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__s390x__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_S390X;
#else
constexpr std::uint32_t kAuditArch = 0;
#endif

// Where the low half of a system call's 64-bit argument lies.
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr std::uint32_t kLowHalf = 4;
#else
constexpr std::uint32_t kLowHalf = 0;
#endif

// A seccomp filter under which one system call fails with `error`, only on
// `descriptor` (its first argument) when one is given, and every other
// system call goes through.
void failSystemCall(long number, int error, int descriptor = -1) {
  const auto onAnyDescriptor = static_cast<std::uint8_t>(descriptor < 0 ? 1 : 0);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + kLowHalf),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(descriptor), 1, onAnyDescriptor),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    _exit(126);
  }
}

void failGetrandom() { failSystemCall(SYS_getrandom, EPERM); }

// Why a test of a seccomp filter cannot run here; empty when it can.
std::string withoutSeccomp() {
  if (kAuditArch == 0) return "no seccomp filter for this processor's system calls";
  if (test::underEmulation()) {
    return "qemu's user-mode emulation refuses seccomp filters, which would act on its own system calls";
  }
  return "";
}

TEST(EndToEndLinux, RandomSourceFailingInTheProcess) {
  if (const std::string why = withoutSeccomp(); !why.empty()) GTEST_SKIP() << why;
  const ProcessResult salt = test::run({.arguments = {"qpg", "pw"}, .timeoutSeconds = 20, .childSetup = failGetrandom});
  EXPECT_EQ(salt.status, 1);
  EXPECT_EQ(salt.out, "");
  // Both random sources fail with it: glibc's getentropy(3) calls getrandom(2).
  const std::string source = QPG_RANDOM_SOURCE;
  test::expectFatalLine(salt.err, "Salt: " + source + ": Operation not permitted");

  const ProcessResult bcrypt = test::run(
      {.arguments = {"qpg", "-salt", "0", "-hash", "bcrypt", "pw"}, .timeoutSeconds = 20, .childSetup = failGetrandom});
  EXPECT_EQ(bcrypt.status, 1);
  EXPECT_EQ(bcrypt.out, "");
  test::expectFatalLine(bcrypt.err, "Couldn't hash password: " + source + ": Operation not permitted");
}

TEST(EndToEndLinux, ASeekBackThatFailsEndsTheRunAtItsLine) {
  if (const std::string why = withoutSeccomp(); !why.empty()) GTEST_SKIP() << why;
  // The first line fills the first read of the file exactly, so that only
  // the second one has bytes to give back.
  const std::string first(4095, 'a');
  char path[] = "/tmp/qpg-e2e-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  unlink(path);
  const std::string bytes = first + "\ntwo\nthree\n";
  ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const auto fromFileAt = [file](off_t offset) {
    return [file, offset] {
      lseek(file, offset, SEEK_SET);
      dup2(file, STDIN_FILENO);
      failSystemCall(SYS_lseek, ESPIPE, STDIN_FILENO);
    };
  };

  const ProcessResult generator = test::run({.program = "quorvel-password-generator",
                                             .arguments = {"qpg", "-stdin"},
                                             .timeoutSeconds = 20,
                                             .childSetup = fromFileAt(0)});
  EXPECT_EQ(generator.status, 1);
  test::expectFatalLine(generator.err, "Couldn't read password: seek /dev/stdin: Illegal seek");
  const std::vector<std::string> entries = test::lines(generator.out);
  ASSERT_EQ(entries.size(), 1u) << generator.out;
  test::checkPbkdf2Entry(test::parseLine(entries[0]), first);

  // The verifier's line "two", a bare entry that is its password, with
  // "three" read past it.
  const ProcessResult verifier = test::run({.program = "quorvel-password-verifier",
                                            .arguments = {"qpv", R"("two")"},
                                            .timeoutSeconds = 20,
                                            .childSetup = fromFileAt(4096)});
  EXPECT_EQ(verifier.status, 2);
  EXPECT_EQ(verifier.err, "Couldn't read password: seek /dev/stdin: Illegal seek\n");
  close(file);
}

// A file of the test's own for the program's standard output, holding
// `before`, and the descriptor that the program writes through: opened as a
// shell's `>` opens it, as `>>` does (O_APPEND), or as `1<>` does, neither
// emptied nor at its end.
struct OutputFile {
  enum class Opened { kTruncated, kAppending, kAtItsStart };

  OutputFile(const std::string& before, Opened opened) {
    char name[] = "/tmp/qpg-e2e-XXXXXX";
    const int file = mkstemp(name);
    EXPECT_GE(file, 0);
    path = name;
    EXPECT_EQ(write(file, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    close(file);
    const int flags = opened == Opened::kTruncated ? O_TRUNC : opened == Opened::kAppending ? O_APPEND : 0;
    descriptor = open(name, O_WRONLY | flags);
    EXPECT_GE(descriptor, 0);
  }
  ~OutputFile() {
    close(descriptor);
    unlink(path.c_str());
  }

  std::string contents() const {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  std::string path;
  int descriptor = -1;
};

// In the program's process: standard output is the file, which may grow to
// `fileLimit` bytes, and a write beyond that raises SIGXFSZ, whose default
// ends the process, as a shell leaves it.
std::function<void()> writingTo(const OutputFile& file, rlim_t fileLimit) {
  return [&file, fileLimit] {
    dup2(file.descriptor, STDOUT_FILENO);
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{fileLimit, fileLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
}

TEST(EndToEndLinux, AWriteFailingAfterTheFirstEntryOrInsideItLeavesWholeLines) {
  // Standard output is a file that may hold exactly one default entry, or
  // only part of one: the system then takes part of the write and refuses
  // the rest. That must not pass for a whole entry written, and the file
  // keeps no part of a line: a later write through the same descriptor, as
  // a shell's next command makes, begins a line of its own.
  constexpr rlim_t kEntryLength = 152;
  const std::string earlier = "an earlier line\n";
  struct Case {
    OutputFile::Opened opened;
    std::string before;
    rlim_t fileLimit;
    std::vector<std::string> passwords;
    std::size_t kept;  // the entries that the file keeps after `before`
  };
  const Case cases[] = {
      {OutputFile::Opened::kTruncated, "", kEntryLength, {"first", "second", "third"}, 1},
      {OutputFile::Opened::kTruncated, "", 100, {"only"}, 0},
      {OutputFile::Opened::kTruncated, "", kEntryLength + 100, {"first", "second", "third"}, 1},
      {OutputFile::Opened::kAppending, earlier, earlier.size() + 100, {"first"}, 0},
      {OutputFile::Opened::kAppending, earlier, earlier.size() + kEntryLength + 100, {"first", "second"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.fileLimit << " after " << c.before.size() << " bytes");
    const OutputFile file(c.before, c.opened);
    std::vector<std::string> arguments{"qpg"};
    arguments.insert(arguments.end(), c.passwords.begin(), c.passwords.end());
    const ProcessResult r =
        test::run({.arguments = arguments, .timeoutSeconds = 20, .childSetup = writingTo(file, c.fileLimit)});
    EXPECT_EQ(r.status, 1);
    test::expectFatalLine(r.err, "Encode: write /dev/stdout: File too large");
    ASSERT_EQ(write(file.descriptor, "next\n", 5), 5);

    const std::string written = file.contents();
    ASSERT_EQ(written.substr(0, c.before.size()), c.before);
    const std::vector<std::string> lines = test::lines(written.substr(c.before.size()));
    ASSERT_EQ(lines.size(), c.kept + 1) << written;
    for (std::size_t i = 0; i < c.kept; ++i) test::checkPbkdf2Entry(test::parseLine(lines[i]), c.passwords[i]);
    EXPECT_EQ(lines.back(), "next");
  }
}

TEST(EndToEndLinux, ASideBySideRunWhoseFileFillsAtAnEntryKeepsExactlyTheEntriesBeforeIt) {
  // The file takes two default entries and part of a third. The passwords
  // come from a file, which is left right after the third line, where one
  // job leaves it, though several jobs read further ahead.
  constexpr rlim_t kEntryLength = 152;
  std::string passwords;
  for (int i = 0; i < 12; ++i) passwords += "pw " + std::to_string(i) + (i < 10 ? " " : "") + "\n";
  char name[] = "/tmp/qpg-e2e-XXXXXX";
  const int input = mkstemp(name);
  ASSERT_GE(input, 0);
  unlink(name);
  ASSERT_EQ(write(input, passwords.data(), passwords.size()), static_cast<ssize_t>(passwords.size()));
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("-jobs " + jobs);
    ASSERT_EQ(lseek(input, 0, SEEK_SET), 0);
    const OutputFile file("", OutputFile::Opened::kTruncated);
    const std::function<void()> toFile = writingTo(file, 2 * kEntryLength + 100);
    const ProcessResult r =
        test::run({.arguments = {"qpg", "-jobs", jobs, "-stdin"}, .timeoutSeconds = 20, .childSetup = [&] {
                     toFile();
                     dup2(input, STDIN_FILENO);
                   }});
    EXPECT_EQ(r.status, 1);
    test::expectFatalLine(r.err, "Encode: write /dev/stdout: File too large");
    const std::vector<std::string> lines = test::lines(file.contents());
    ASSERT_EQ(lines.size(), 2u) << file.contents();
    test::checkPbkdf2Entry(test::parseLine(lines[0]), "pw 0 ");
    test::checkPbkdf2Entry(test::parseLine(lines[1]), "pw 1 ");
    EXPECT_EQ(lseek(input, 0, SEEK_CUR), 3 * 6);
  }
  close(input);
}

TEST(EndToEndLinux, AFailedWriteIsNotTakenBackFromAFileWithAnotherWritersBytesBeyondIt) {
  // Opened as `1<>` opens it, at the start of a file of 400 bytes: the
  // program overwrites the first 100 and fails, and the 300 after them
  // are not its own to cut.
  const std::string other = std::string(399, 'x') + "\n";
  const OutputFile file(other, OutputFile::Opened::kAtItsStart);
  const ProcessResult r =
      test::run({.arguments = {"qpg", "pw"}, .timeoutSeconds = 20, .childSetup = writingTo(file, 100)});
  EXPECT_EQ(r.status, 1);
  test::expectFatalLine(r.err, "Encode: write /dev/stdout: File too large; part of this line stays in the output");
  const std::string written = file.contents();
  ASSERT_EQ(written.size(), other.size());
  EXPECT_EQ(written.substr(0, 41), R"({"type":"pbkdf2","hash":"sha-256","key":")");
  EXPECT_EQ(written.substr(100), other.substr(100));
}

// A system call of a traced program, at its entry or at its exit.
struct SystemCallStop {
  bool atExit;
  std::uint64_t call;
  std::uint64_t arguments[3];  // the first three, as they were at the entry
  std::int64_t result;         // at the exit: the value, or the negated errno
};

// Runs `program` (beside the one under test) traced by this test, with
// standard input a pipe that holds `input`, and calls `visit` at the entry
// and exit of each of its system calls until that returns true or the
// program is about to exit; from there it runs on untraced. Nothing when
// the system lets no process be traced.
std::optional<ProcessResult> runTraced(const std::string& program, const std::vector<std::string>& arguments,
                                       const std::string& input, const std::function<void()>& childSetup,
                                       const std::function<bool(const SystemCallStop&)>& visit) {
  const StartedProgram started =
      test::start({.program = program, .arguments = arguments, .input = input, .timeoutSeconds = 20, .childSetup = [&] {
                     childSetup();
                     if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
                     raise(SIGSTOP);
                   }});
  int status = 0;
  if (waitpid(started.pid, &status, 0) != started.pid || !WIFSTOPPED(status) ||
      ptrace(PTRACE_SETOPTIONS, started.pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) !=
          0) {
    kill(started.pid, SIGKILL);
    test::finish(started);
    return std::nullopt;
  }
  int signal = 0;
  SystemCallStop stop{};
  for (bool done = false; !done;) {
    if (ptrace(PTRACE_SYSCALL, started.pid, nullptr, signal) != 0 || waitpid(started.pid, &status, 0) != started.pid ||
        !WIFSTOPPED(status)) {
      break;
    }
    signal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal for the program, given on; the stop at its exec is none.
      if (status >> 16 == 0) signal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, started.pid, sizeof info, &info) <= 0) break;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      stop = {false, info.entry.nr, {info.entry.args[0], info.entry.args[1], info.entry.args[2]}, 0};
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      stop.atExit = true;
      stop.result = info.exit.rval;
    } else {
      continue;
    }
    done = visit(stop) || (!stop.atExit && stop.call == SYS_exit_group);
  }
  ptrace(PTRACE_DETACH, started.pid, nullptr, nullptr);
  return test::finish(started);
}

// Stops once, as the first write to standard output that the system cut
// short returns, and runs `meanwhile`.
std::function<bool(const SystemCallStop&)> afterAShortWrite(const std::function<void()>& meanwhile) {
  return [meanwhile](const SystemCallStop& stop) {
    if (!stop.atExit || stop.call != SYS_write || stop.arguments[0] != STDOUT_FILENO || stop.result <= 0 ||
        static_cast<std::uint64_t>(stop.result) >= stop.arguments[2]) {
      return false;
    }
    meanwhile();
    return true;
  };
}

// Stops once, as the write to standard output with this number (from 0)
// begins, and runs `meanwhile`.
std::function<bool(const SystemCallStop&)> beforeWrite(int number, const std::function<void()>& meanwhile) {
  return [number, meanwhile, seen = 0](const SystemCallStop& stop) mutable {
    if (stop.atExit || stop.call != SYS_write || stop.arguments[0] != STDOUT_FILENO || seen++ != number) return false;
    meanwhile();
    return true;
  };
}

TEST(EndToEndLinux, AFailedWriteIsNotTakenBackFromAFileThatAnotherWriterGrewMeanwhile) {
  if (test::underEmulation()) GTEST_SKIP() << "qemu's user-mode emulation lets no program be traced";
  // Two writers append to one file: the other one's line comes between the
  // part of the entry that the system took and the write that fails.
  const OutputFile file("", OutputFile::Opened::kAppending);
  const std::string other = "another writer's line\n";
  const std::optional<ProcessResult> r = runTraced(
      "quorvel-password-generator", {"qpg", "first", "second"}, "", writingTo(file, 152 + 100), afterAShortWrite([&] {
        const int appending = open(file.path.c_str(), O_WRONLY | O_APPEND);
        EXPECT_EQ(write(appending, other.data(), other.size()), static_cast<ssize_t>(other.size()));
        close(appending);
      }));
  if (!r) GTEST_SKIP() << "this system lets no process be traced";
  EXPECT_EQ(r->status, 1);
  test::expectFatalLine(r->err, "Encode: write /dev/stdout: File too large; part of this line stays in the output");
  const std::string written = file.contents();
  ASSERT_EQ(written.size(), 152 + 100 + other.size());
  test::checkPbkdf2Entry(test::parseLine(written.substr(0, 151)), "first");
  EXPECT_EQ(written.substr(152, 41), R"({"type":"pbkdf2","hash":"sha-256","key":")");
  EXPECT_EQ(written.substr(252), other);
}

// Writes `line` from a process of its own through `descriptor`, an open
// file that it shares with the program.
void writeFromASibling(int descriptor, const std::string& line) {
  const pid_t sibling = fork();
  if (sibling == 0) _exit(write(descriptor, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1);
  int status = 0;
  EXPECT_EQ(waitpid(sibling, &status, 0), sibling);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(EndToEndLinux, AFailedWriteIsNotTakenBackFromAnOpenFileThatASiblingWritesThroughToo) {
  if (test::underEmulation()) GTEST_SKIP() << "qemu's user-mode emulation lets no program be traced";
  // `exec >log` (or `>>log`), then the program and a sibling that shares
  // its standard output: the sibling's line comes just before the entry
  // that fails, or just after its first part. The file holds every byte
  // that was written, the sibling's line among them.
  constexpr std::size_t kEntry = 152, kLimit = kEntry + 100;
  const std::string sibling = "sibling line\n";
  for (const OutputFile::Opened opened : {OutputFile::Opened::kTruncated, OutputFile::Opened::kAppending}) {
    for (const bool before : {true, false}) {
      SCOPED_TRACE(testing::Message() << (opened == OutputFile::Opened::kAppending ? "appending, " : "")
                                      << (before ? "before the entry" : "after its first part"));
      const OutputFile file("", opened);
      const std::function<void()> meanwhile = [&] { writeFromASibling(file.descriptor, sibling); };
      const std::optional<ProcessResult> r =
          runTraced("quorvel-password-generator", {"qpg", "first", "second"}, "", writingTo(file, kLimit),
                    before ? beforeWrite(1, meanwhile) : afterAShortWrite(meanwhile));
      if (!r) GTEST_SKIP() << "this system lets no process be traced";
      EXPECT_EQ(r->status, 1);
      test::expectFatalLine(r->err, "Encode: write /dev/stdout: File too large; part of this line stays in the output");
      const std::string written = file.contents();
      const std::size_t size = before ? kLimit : kLimit + sibling.size();
      EXPECT_EQ(written.size(), size) << written;
      if (written.size() != size) continue;
      test::checkPbkdf2Entry(test::parseLine(written.substr(0, kEntry - 1)), "first");
      const std::size_t part = before ? kEntry + sibling.size() : kEntry;
      EXPECT_EQ(written.substr(part, 41), R"({"type":"pbkdf2","hash":"sha-256","key":")");
      EXPECT_EQ(written.substr(before ? kEntry : kLimit, sibling.size()), sibling);
    }
  }
}

// Why strace cannot inject faults into the program's calls here, or "".
std::string whyNoFaultsCanBeInjected() {
  if (test::underEmulation()) return "under qemu's user-mode emulation strace would fail the emulator's own calls";
#if defined(QPG_SANITIZE)
  return "the sanitizers' runtime makes these calls too";
#else
  const bool mayTrace = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
  return mayTrace ? "" : "no strace that may trace here";
#endif
}

// For a childSetup, after `setup`: strace with `options` in place of the
// program (the generator, or the one beside it of that name), running it.
std::function<void()> underStrace(const std::function<void()>& setup, const std::vector<std::string>& options,
                                  const std::vector<std::string>& arguments, const std::string& name = "") {
  return [setup, options, arguments, name] {
    setup();
    std::vector<std::string> command = {"strace", "-qq"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(name.empty() ? test::programPath() : test::siblingPath(name));
    command.insert(command.end(), arguments.begin() + 1, arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp("strace", argv.data());
    _exit(127);
  };
}

// The first call on standard output in strace's log of a run, as strace's
// -e inject takes it: its name and its number among the calls of that
// name, counting from 1 ("ftruncate:when=2"); empty when none is on it. A
// dynamic program's loader opens, stats and maps its libraries before the
// program starts, with calls of the same names, on other descriptors.
std::string firstCallOnStandardOutput(const std::string& log) {
  std::istringstream lines(log);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos) continue;
    const std::string name = line.substr(0, open);
    names.push_back(name);
    if (line.compare(open, 3, "(1,") == 0 || line.compare(open, 3, "(1)") == 0) {
      return name + ":when=" + std::to_string(std::count(names.begin(), names.end(), name));
    }
  }
  return "";
}

TEST(EndToEndLinux, AFailedWriteThatCannotBeTakenBackSaysSo) {
  if (const std::string why = whyNoFaultsCanBeInjected(); !why.empty()) GTEST_SKIP() << why;
  // The second entry fails after its first 100 bytes. The position, the
  // size or the cut failing leaves them, and the message says so; a cut
  // that is interrupted is made again.
  constexpr std::size_t kEntry = 152, kLimit = kEntry + 100;
  struct Case {
    std::string calls;  // as strace's -e trace takes them
    std::string error;
    bool once;  // only the first call on standard output fails, else it and every later one
    bool cut;
  };
  const Case cases[] = {
      {"ftruncate", "EIO", false, false}, {"ftruncate", "EINTR", true, true}, {"lseek", "EIO", false, false},
      {"%fstat", "EIO", false, false},    {"fcntl", "EIO", false, false},
  };
  const std::vector<std::string> arguments = {"qpg", "first", "second"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls + " " + c.error);
    // A run as it should go finds the call in strace's log, which goes to
    // standard error, a pipe, beyond the file-size limit; a second run
    // fails it. Only the descriptor's number tells it from the loader's:
    // strace reads no path of a program that closes its /proc entry.
    const OutputFile trial("", OutputFile::Opened::kTruncated);
    const ProcessResult traced =
        test::run({.arguments = arguments,
                   .timeoutSeconds = 20,
                   .childSetup = underStrace(writingTo(trial, kLimit), {"-o", "/dev/stderr", "-e", "trace=" + c.calls},
                                             arguments)});
    const std::string call = firstCallOnStandardOutput(traced.err);
    ASSERT_NE(call, "") << traced.err;
    const std::string inject = "inject=" + call + (c.once ? "" : "+") + ":error=" + c.error;
    const OutputFile file("", OutputFile::Opened::kTruncated);
    const ProcessResult r =
        test::run({.arguments = arguments,
                   .timeoutSeconds = 20,
                   .childSetup = underStrace(writingTo(file, kLimit), {"-o", "/dev/null", "-e", inject}, arguments)});
    EXPECT_EQ(r.status, 1) << inject;
    test::expectFatalLine(r.err, std::string("Encode: write /dev/stdout: File too large") +
                                     (c.cut ? "" : "; part of this line stays in the output"));
    ASSERT_EQ(write(file.descriptor, "next\n", 5), 5);
    const std::string written = file.contents();
    ASSERT_EQ(written.size(), (c.cut ? kEntry : kLimit) + 5) << inject << "\n" << written;
    test::checkPbkdf2Entry(test::parseLine(written.substr(0, kEntry - 1)), "first");
    if (!c.cut) {
      EXPECT_EQ(written.substr(kEntry, 41), R"({"type":"pbkdf2","hash":"sha-256","key":")");
    }
    EXPECT_EQ(written.substr(written.size() - 5), "next\n");
  }
}

TEST(EndToEndLinux, AnInterruptedWriteIsMadeAgain) {
  if (const std::string why = whyNoFaultsCanBeInjected(); !why.empty()) GTEST_SKIP() << why;
  // The program's first write is the entry's.
  const std::vector<std::string> arguments = {"qpg", "pw"};
  const ProcessResult r = test::run(
      {.arguments = arguments,
       .timeoutSeconds = 20,
       .childSetup = underStrace([] {}, {"-o", "/dev/null", "-e", "inject=write:error=EINTR:when=1"}, arguments)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> entries = test::lines(r.out);
  ASSERT_EQ(entries.size(), 1u) << r.out;
  test::checkPbkdf2Entry(test::parseLine(entries[0]), "pw");
}

TEST(EndToEndLinux, OnlyNotATerminalFromStandardInputsTerminalQueryMeansNone) {
  if (const std::string why = whyNoFaultsCanBeInjected(); !why.empty()) GTEST_SKIP() << why;
  // Each program's first ioctl is isatty's on standard input, a pipe.
  // ENOTTY, or the EINVAL that some systems give, says that it is no
  // terminal, and its line is read; any other error is a read failure.
  for (const std::string& error : std::vector<std::string>{"EINVAL", "EIO"}) {
    const bool read = error == "EINVAL";
    const std::string inject = "ioctl:error=" + error + ":when=1";
    const std::vector<std::string> check = {"qpv", R"("pw")"};
    const ProcessResult verifier =
        test::run({.program = "quorvel-password-verifier",
                   .arguments = check,
                   .input = "pw\n",
                   .timeoutSeconds = 20,
                   .childSetup = underStrace([] {}, {"-o", "/dev/null", "-e", "inject=" + inject}, check,
                                             "quorvel-password-verifier")});
    EXPECT_EQ(verifier.status, read ? 0 : 2) << error;
    EXPECT_EQ(verifier.err,
              read ? "Password matches\n" : "Couldn't read password: isatty /dev/stdin: Input/output error\n")
        << error;
    const std::vector<std::string> make = {"qpg", "-stdin"};
    const ProcessResult generator =
        test::run({.arguments = make,
                   .input = "pw\n",
                   .timeoutSeconds = 20,
                   .childSetup = underStrace([] {}, {"-o", "/dev/null", "-e", "inject=" + inject}, make)});
    EXPECT_EQ(generator.status, read ? 0 : 1) << error;
    if (read) {
      EXPECT_EQ(generator.err, "");
      const std::vector<std::string> entries = test::lines(generator.out);
      ASSERT_EQ(entries.size(), 1u) << generator.out;
      test::checkPbkdf2Entry(test::parseLine(entries[0]), "pw");
    } else {
      test::expectFatalLine(generator.err, "Couldn't read password: isatty /dev/stdin: Input/output error");
      EXPECT_EQ(generator.out, "");
    }
  }
}

TEST(EndToEndLinux, AClosedStandardDescriptorIsHeldSoThatNoFileTheProgramOpensTakesItsNumber) {
  if (test::underEmulation()) GTEST_SKIP() << "qemu's user-mode emulation lets no program be traced";
#if !defined(QPG_STATIC)
  GTEST_SKIP() << "the dynamic loader, and the sanitizers' runtime, use the closed number before the program starts";
#endif
  // Started with one standard descriptor closed (`<&-`, `>&-`, `2>&-`): the
  // files the program opens (/proc/meminfo among them) take other numbers,
  // and each use of the closed one fails as before.
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string input;
    int closed;
    int status;
    std::string err;  // a fatal diagnostic's message when `dated`
    bool dated;
  };
  const Case cases[] = {
      {"quorvel-password-generator",
       {"qpg", "-stdin"},
       "pw\n",
       0,
       1,
       "Couldn't read password: read /dev/stdin: Bad file descriptor",
       true},
      {"quorvel-password-generator", {"qpg", "pw"}, "", 1, 1, "Encode: write /dev/stdout: Bad file descriptor", true},
      {"quorvel-password-generator", {"qpg", "-hash", "md5", "pw"}, "", 2, 1, "", false},
      {"quorvel-password-verifier",
       {"qpv", R"("pw")"},
       "pw\n",
       0,
       2,
       "Couldn't read password: read /dev/stdin: Bad file descriptor\n",
       false},
      {"quorvel-password-verifier", {"qpv", R"("pw")"}, "pw\n", 2, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.program << " with descriptor " << c.closed << " closed");
    std::vector<std::int64_t> opened;  // the numbers that the opens gave, in order
    std::vector<std::int64_t> uses;    // what each read or write of the closed descriptor returned
    const std::optional<ProcessResult> r = runTraced(
        c.program, c.arguments, c.input, [&] { close(c.closed); },
        [&](const SystemCallStop& stop) {
          if (!stop.atExit) return false;
#if defined(SYS_open)
          if (stop.call == SYS_open) opened.push_back(stop.result);
#endif
          if (stop.call == SYS_openat) opened.push_back(stop.result);
          if ((stop.call == SYS_read || stop.call == SYS_write) &&
              stop.arguments[0] == static_cast<unsigned>(c.closed)) {
            uses.push_back(stop.result);
          }
          return false;
        });
    if (!r) GTEST_SKIP() << "this system lets no process be traced";
    EXPECT_EQ(r->status, c.status);
    if (c.dated) {
      test::expectFatalLine(r->err, c.err);
    } else {
      EXPECT_EQ(r->err, c.err);
    }
    EXPECT_EQ(uses, std::vector<std::int64_t>{-EBADF});
    std::vector<std::int64_t> standard;
    for (const std::int64_t number : opened) {
      if (number >= 0 && number <= 2) standard.push_back(number);
    }
    EXPECT_EQ(standard, std::vector<std::int64_t>{c.closed}) << "the numbers below 3 that opens gave";
  }
}

TEST(EndToEndLinux, AClosedStandardDescriptorThatCannotBeHeldEndsTheRunBeforeItBegins) {
  // Without /dev/null, in a mount namespace of the program's own with an
  // empty /dev: status 127, and nothing read or written.
  const auto withoutDevNull = [](int closed) {
    return [closed] {
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/dev", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("none", "/dev", "tmpfs", 0, nullptr) != 0) {
        _exit(125);
      }
      close(closed);
    };
  };
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    int closed;
  };
  const Case cases[] = {
      {"quorvel-password-generator", {"qpg", "-stdin"}, 0},
      {"quorvel-password-generator", {"qpg", "pw"}, 2},
      {"quorvel-password-verifier", {"qpv", R"("pw")"}, 1},
  };
  for (const Case& c : cases) {
    const ProcessResult r = test::run({.program = c.program,
                                       .arguments = c.arguments,
                                       .input = "pw\n",
                                       .timeoutSeconds = 20,
                                       .childSetup = withoutDevNull(c.closed)});
    if (r.status == 125) GTEST_SKIP() << "no mount namespace for the program: that needs CAP_SYS_ADMIN";
    EXPECT_EQ(r.status, 127) << c.program << " with descriptor " << c.closed << " closed";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

// Runs the program with its address space limited to `bytes`.
ProcessResult runWithAddressSpace(const std::vector<std::string>& arguments, rlim_t bytes) {
  return test::run({.arguments = arguments, .timeoutSeconds = 20, .childSetup = [bytes] {
                      const rlimit limit{bytes, bytes};
                      setrlimit(RLIMIT_AS, &limit);
                    }});
}

// The least address space, to a page, in which `prints` holds for the run
// under that limit, searched between 64 KiB and 64 MiB.
rlim_t leastAddressSpace(const std::function<bool(rlim_t)>& prints) {
  rlim_t enough = rlim_t{64} << 20, tooLittle = rlim_t{64} << 10;
  EXPECT_TRUE(prints(enough));
  while (enough - tooLittle > 4096) {
    const rlim_t middle = (tooLittle + enough) / 2 / 4096 * 4096;
    (prints(middle) ? enough : tooLittle) = middle;
  }
  return enough;
}

// What libstdc++ says when it cannot even allocate an exception to throw.
constexpr std::string_view kNoRoomToThrow = "terminate called without an active exception\n";

// Runs `run` under every limit from `from` on, in steps of 8 KiB, until
// `answered` has held 16 times running. Below some limit the program cannot
// start (the kernel or the C library refuse it before main, and the runs
// end in a signal or status 127); from the first limit at which it says
// anything of its own, every run must be `outOfMemory` or, once there is
// room enough, `answered`, and never an uncaught exception.
void expectAnAnswerAtEveryLimit(rlim_t from, const std::function<ProcessResult(rlim_t)>& run,
                                const std::function<bool(const ProcessResult&)>& outOfMemory,
                                const std::function<bool(const ProcessResult&)>& answered) {
  std::optional<rlim_t> firstAnswer;
  int outOfMemoryRuns = 0, answers = 0;
  for (rlim_t bytes = from; answers < 16 && bytes < from + (rlim_t{64} << 20); bytes += 8192) {
    const ProcessResult r = run(bytes);
    if (answers > 0 || outOfMemoryRuns > 0) {
      ASSERT_TRUE(answered(r) || (answers == 0 && outOfMemory(r)))
          << "under " << bytes << " bytes, after answers from " << *firstAnswer << " on: status " << r.status << ", "
          << r.err;
    } else if (r.err == kNoRoomToThrow) {
      // Not started either: the C++ runtime of a dynamically linked program
      // found no room for its reserve of exception memory as it loaded, and
      // then no program can report anything by throwing.
      ASSERT_EQ(r.status, -1) << "under " << bytes << " bytes";
    } else {
      ASSERT_EQ(r.err.find("terminate"), std::string::npos) << "under " << bytes << " bytes: " << r.err;
      ASSERT_TRUE(outOfMemory(r) || answered(r) || r.status == -1 || r.status == 127)
          << "under " << bytes << " bytes: status " << r.status << ", " << r.err;
    }
    if (outOfMemory(r) || answered(r)) firstAnswer = firstAnswer.value_or(bytes);
    outOfMemoryRuns += outOfMemory(r) ? 1 : 0;
    answers += answered(r) ? 1 : 0;
  }
  EXPECT_GT(outOfMemoryRuns, 0) << "no limit between not starting and answering";
  EXPECT_EQ(answers, 16);
}

TEST(EndToEndLinux, MemoryThatRunsOut) {
#if defined(QPG_SANITIZE)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here leaves";
#endif
  if (test::underEmulation()) {
    GTEST_SKIP() << "under qemu's user-mode emulation an address-space limit bounds the emulator, not the program";
  }
  // A user name of 100 KiB that the entry holds six times over, escaped.
  const std::vector<std::string> start{"qpg", "-user", std::string(100 * 1024, '<')};
  auto with = [&](std::vector<std::string> rest) {
    rest.insert(rest.begin(), start.begin(), start.end());
    return rest;
  };
  // The least address space in which the program reads this command line
  // and prints its help, to a page.
  auto printsHelp = [&](rlim_t bytes) {
    const ProcessResult r = runWithAddressSpace(with({"-h"}), bytes);
    return r.status == 0 && r.err.rfind("Usage of qpg:\n", 0) == 0;
  };
  rlim_t enough = rlim_t{64} << 20, tooLittle = rlim_t{64} << 10;
  ASSERT_TRUE(printsHelp(enough));
  while (enough - tooLittle > 4096) {
    const rlim_t middle = (tooLittle + enough) / 2 / 4096 * 4096;
    (printsHelp(middle) ? enough : tooLittle) = middle;
  }
  // A margin for what a run does before its entry; the entries below need
  // several hundred kilobytes more, or the buffers of their lengths do.
  const rlim_t limit = enough + (256 << 10);
  struct Case {
    std::vector<std::string> rest;
    std::string message;
  };
  const Case cases[] = {
      {{"-hash", "bcrypt", "-cost", "4", "pw"}, "Out of memory"},
      {{"-key", "1000000", "pw"}, "Couldn't allocate a key of 1000000 bytes"},
      {{"-hash", "bcrypt", "-salt", "1000000", "pw"}, "Couldn't allocate a salt of 1000000 bytes"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runWithAddressSpace(with(c.rest), limit);
    EXPECT_EQ(r.status, 1) << c.message << " under " << limit << " bytes";
    EXPECT_EQ(r.out, "");
    test::expectFatalLine(r.err, c.message);
  }
  // The same run with room enough writes its entry.
  const ProcessResult room = runWithAddressSpace(with(cases[0].rest), enough + (16 << 20));
  EXPECT_EQ(room.status, 0) << room.err;
  const std::vector<std::string> entries = test::lines(room.out);
  ASSERT_EQ(entries.size(), 1u);
  test::checkBcryptEntry(test::clientEntryPassword(test::parseLine(entries[0]), start[2]), "04");
}

// Writes a file of the test's own.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  ASSERT_TRUE(file.good()) << path;
}

TEST(EndToEndLinux, TheMemoryFigureIsTheLeastRoomThatTheCgroupLimitsLeave) {
  // The program's /proc/self/cgroup and mountinfo as a container shows
  // them, bound in their place in a mount namespace of the program's own: a
  // cgroup with no limit of its own whose parent leaves 100000000 bytes.
  char folder[] = "/tmp/qpg-cgroup-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string root = folder;
  ASSERT_EQ(mkdir((root + "/tree").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root + "/tree/box").c_str(), 0700), 0);
  writeFile(root + "/cgroup", "0::/box\n");
  writeFile(root + "/mountinfo", "30 1 0:26 / " + root + "/tree rw,relatime - cgroup2 cgroup2 rw\n");
  writeFile(root + "/tree/memory.max", "150000000\n");
  writeFile(root + "/tree/memory.current", "50000000\n");
  writeFile(root + "/tree/box/memory.max", "max\n");
  writeFile(root + "/tree/box/memory.current", "50000\n");
  const auto inTheCgroup = [&root] {
    const std::string self = "/proc/" + std::to_string(getpid());
    // The bind mounts go below /proc, so keeping /proc's mounts private is
    // enough, and works in a chroot too, where / need not be a mount point.
    // The kernel ignores the file system type of these calls; valgrind
    // reads it all the same, so it is given.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/proc", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount((root + "/cgroup").c_str(), (self + "/cgroup").c_str(), "none", MS_BIND, nullptr) != 0 ||
        mount((root + "/mountinfo").c_str(), (self + "/mountinfo").c_str(), "none", MS_BIND, nullptr) != 0) {
      _exit(125);
    }
  };
  // 6 bytes a key byte, 7 a salt byte and 1024: 120001080 and 90001080
  // bytes, both beyond the 64 MiB that are made without the figure.
  const ProcessResult refused = test::run({.arguments = {"qpg", "-key", "20000000", "-iterations", "1", "pw"},
                                           .timeoutSeconds = 20,
                                           .childSetup = inTheCgroup});
  const ProcessResult accepted = test::run({.arguments = {"qpg", "-key", "15000000", "-iterations", "1", "pw"},
                                            .timeoutSeconds = 20,
                                            .childSetup = inTheCgroup});
  for (const char* file : {"/tree/box/memory.max", "/tree/box/memory.current", "/tree/memory.max",
                           "/tree/memory.current", "/cgroup", "/mountinfo", "/tree/box", "/tree", ""}) {
    remove((root + file).c_str());
  }
  if (refused.status == 125)
    GTEST_SKIP() << "no mount namespace for the program: that needs CAP_SYS_ADMIN and /proc mounted";

  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out.size(), 0u) << "bytes of an entry";
  test::expectFatalLine(refused.err,
                        "Key length 20000000 needs more memory than this machine has available (100000000 bytes)");
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  const std::vector<std::string> entries = test::lines(accepted.out);
  ASSERT_EQ(entries.size(), 1u);
  test::checkPbkdf2Entry(test::parseLine(entries[0]), "pw", 1, 15000000);
}

// A running process's state letter ('Z' once it has exited) and the user
// and system time it has used, from /proc.
struct ProcessStat {
  char state = '?';
  double cpuSeconds = 0;
};

ProcessStat processStat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(file), {}};
  // The command name, field 2, is in parentheses and may hold spaces.
  const std::size_t name = stat.rfind(')');
  if (name == std::string::npos) return {};
  std::istringstream fields(stat.substr(name + 1));
  ProcessStat result;
  fields >> result.state;
  std::string skipped;
  for (int field = 4; field < 14; ++field) fields >> skipped;
  unsigned long long userTicks = 0, systemTicks = 0;  // fields 14 and 15
  fields >> userTicks >> systemTicks;
  result.cpuSeconds = static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return result;
}

// Kills a started program once it has had `cpuSeconds` of processor time,
// or has exited, or two minutes have gone, and says what it did.
ProcessResult stopOnceItHasWorked(const StartedProgram& program, double cpuSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (ProcessStat stat = processStat(program.pid);
       stat.state != 'Z' && stat.cpuSeconds < cpuSeconds && std::chrono::steady_clock::now() < deadline;
       stat = processStat(program.pid)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return test::stop(program);
}

TEST(EndToEndLinux, AHugeIterationCountIsAcceptedAndStartsWork) {
  // Hours of work: stopped once it has had half a second of processor time,
  // however long a loaded machine takes to give it that.
  const ProcessResult r =
      stopOnceItHasWorked(test::start({.arguments = {"qpg", "-iterations", "0x10000000000", "pw"}}), 0.5);
  EXPECT_EQ(r.status, -1) << "still working when the test stopped it";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_GE(r.cpuSeconds, 0.5) << "hashing, not waiting";
}

TEST(EndToEndLinux, OutOfMemoryAtEveryLimitOnceTheGeneratorStarts) {
#if defined(QPG_SANITIZE)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here leaves";
#endif
  if (test::underEmulation()) {
    GTEST_SKIP() << "under qemu's user-mode emulation an address-space limit bounds the emulator, not the program";
  }
  // A user name of 100 KiB, copied from the arguments and written six
  // times over, escaped, into the entry.
  const std::vector<std::string> arguments{"qpg", "-user", std::string(100 * 1024, '<'), "-hash", "bcrypt", "-cost",
                                           "4",   "pw"};
  const rlim_t help = leastAddressSpace([](rlim_t bytes) {
    const ProcessResult r = runWithAddressSpace({"qpg", "-h"}, bytes);
    return r.status == 0 && r.err.rfind("Usage of qpg:\n", 0) == 0;
  });
  expectAnAnswerAtEveryLimit(
      help, [&](rlim_t bytes) { return runWithAddressSpace(arguments, bytes); },
      [](const ProcessResult& r) {
        return r.status == 1 && r.out.empty() && r.err.size() == 34 && r.err.substr(19) == " Out of memory\n";
      },
      [](const ProcessResult& r) { return r.status == 0 && r.err.empty() && r.out.size() > 6 * 100 * 1024; });
}

// The verifier under an address-space limit, with the password on standard
// input.
ProcessResult verifyWithAddressSpace(const std::vector<std::string>& arguments, rlim_t bytes) {
  return test::run({.program = "quorvel-password-verifier",
                    .arguments = arguments,
                    .input = "pw\n",
                    .timeoutSeconds = 20,
                    .childSetup = [bytes] {
                      const rlimit limit{bytes, bytes};
                      setrlimit(RLIMIT_AS, &limit);
                    }});
}

TEST(EndToEndLinux, OutOfMemoryAtEveryLimitOnceTheVerifierStarts) {
#if defined(QPG_SANITIZE)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here leaves";
#endif
  if (test::underEmulation()) {
    GTEST_SKIP() << "under qemu's user-mode emulation an address-space limit bounds the emulator, not the program";
  }
  // A PBKDF2 entry of 120 KB: the argument, its copy, the parser's buffer,
  // the record's key text and its bytes all hold the key.
  const std::string entry =
      R"({"type":"pbkdf2","hash":"sha-256","key":")" + std::string(120000, 'a') + R"(","salt":"00","iterations":1})";
  const rlim_t help = leastAddressSpace([](rlim_t bytes) {
    const ProcessResult r = verifyWithAddressSpace({"qpv", "-h"}, bytes);
    return r.status == 0 && r.err.rfind("Usage of qpv:\n", 0) == 0;
  });
  expectAnAnswerAtEveryLimit(
      help,
      [&](rlim_t bytes) {
        return verifyWithAddressSpace({"qpv", entry}, bytes);
      },
      [](const ProcessResult& r) { return r.status == 2 && r.out.empty() && r.err == "Out of memory\n"; },
      [](const ProcessResult& r) { return r.status == 1 && r.out.empty() && r.err == "Password does not match\n"; });
}

TEST(EndToEndLinux, TheVerifiersAnswerIsItsStatusWhateverBecomesOfStandardError) {
  // RFC 7914, section 11: P "passwd", S "salt", c 1, dkLen 64.
  const std::string entry =
      R"({"type":"pbkdf2","hash":"sha-256","key":"55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc)"
      R"(49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783","salt":"73616c74","iterations":1})";
  const std::function<void()> setups[] = {
      [] {
        signal(SIGPIPE, SIG_DFL);  // as a shell leaves it, not as this test ignores it
        close(STDERR_FILENO);
      },
      [] { test::pipeWithoutReader(STDERR_FILENO); },
      [] {
        // A file at the file-size limit: a write to it raises SIGXFSZ.
        // The limit leaves room for other files, valgrind's log among them.
        signal(SIGXFSZ, SIG_DFL);
        char path[] = "/tmp/qpg-e2e-XXXXXX";
        const int file = mkstemp(path);
        if (file < 0) _exit(126);
        unlink(path);
        constexpr rlim_t kLimit = 1 << 20;
        lseek(file, kLimit, SEEK_SET);
        dup2(file, STDERR_FILENO);
        close(file);
        const rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      },
  };
  struct Case {
    std::string entry;
    std::string input;
    int status;
  };
  const Case cases[] = {{entry, "passwd\n", 0}, {entry, "passwe\n", 1}, {"{", "passwd\n", 2}, {entry, "", 2}};
  for (const std::function<void()>& setup : setups) {
    for (const Case& c : cases) {
      const ProcessResult r = test::run({.program = "quorvel-password-verifier",
                                         .arguments = {"qpv", c.entry},
                                         .input = c.input,
                                         .timeoutSeconds = 20,
                                         .childSetup = setup});
      EXPECT_EQ(r.status, c.status) << c.entry.substr(0, 10) << " " << c.input;
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(EndToEndLinux, AVerifierEntryOfTheHighestCostIsCheckedNotRefused) {
  // Days of work: stopped once it has had a second of processor time,
  // however long a loaded machine takes to give it that.
  const ProcessResult r = stopOnceItHasWorked(
      test::start(
          {.program = "quorvel-password-verifier",
           .arguments = {"qpv",
                         R"({"type":"bcrypt","key":"$2a$31$CCCCCCCCCCCCCCCCCCCCC.ebmmSqlfcFhKGN/743nH7i03zpqftle"})"},
           .input = "pw\n"}),
      1);
  EXPECT_EQ(r.status, -1) << "still working when the test stopped it: " << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_GE(r.cpuSeconds, 1) << "hashing, not waiting";
}

TEST(EndToEndLinux, WaitingOnAFullPipeTakesNoProcessorTime) {
  // About 200 KB of entry into a non-blocking pipe that nobody reads yet.
  const StartedProgram program =
      test::start({.arguments = {"qpg", "-key", "100000", "-iterations", "1", "pw"},
                   .childSetup = [] { fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK); }});
  const int capacity = fcntl(program.out, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  int held = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while ((ioctl(program.out, FIONREAD, &held) != 0 || held < capacity) && processStat(program.pid).state != 'Z' &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(held, capacity) << "the program never filled the pipe";

  // The program now waits for the pipe to take bytes again. While this test
  // works half a second of processor time, a program that retried its write
  // at once would get about as much as the test, however loaded the machine.
  const double before = processStat(program.pid).cpuSeconds;
  const auto threadTime = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  const double start = threadTime();
  while (threadTime() - start < 0.5) {
  }
  const double waited = processStat(program.pid).cpuSeconds - before;
  const ProcessResult r = test::finish(program);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 200085u) << "the whole entry, once read";
  EXPECT_LT(waited, 0.1) << "processor time while waiting on the pipe, against the test's 0.5 s";
}

// What comes through `fd` until it has brought `lines` line feeds, the
// pipe's end, or the bound passes.
std::string readLines(int fd, std::size_t lines, std::chrono::seconds within) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')) < lines &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    got.append(buffer, static_cast<std::size_t>(count));
  }
  return got;
}

TEST(EndToEndLinux, ANonBlockingStandardInputThatIsEmptyIsWaitedFor) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string input;
  };
  const Case cases[] = {
      {"quorvel-password-generator", {"qpg", "-stdin"}, "one\ntwo\n"},
      {"quorvel-password-verifier", {"qpv", R"("two")"}, "two\n"},
  };
  for (const Case& c : cases) {
    const bool verifier = c.program == "quorvel-password-verifier";
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const int reader = ends[0];
    const auto started = std::chrono::steady_clock::now();
    const StartedProgram program =
        test::start({.program = c.program, .arguments = c.arguments, .input = "", .childSetup = [reader] {
                       dup2(reader, STDIN_FILENO);
                       fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
                     }});
    close(reader);
    // Nothing is written for half a second, and not before the program
    // sleeps, waiting, or has ended, or has spent a second of processor
    // time trying again and again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    ProcessStat stat = processStat(program.pid);
    for (; stat.state != 'S' && stat.state != 'Z' && stat.cpuSeconds < 1 && std::chrono::steady_clock::now() < deadline;
         stat = processStat(program.pid)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_until(started + std::chrono::milliseconds(500));
    const bool written = write(ends[1], c.input.data(), c.input.size()) == static_cast<ssize_t>(c.input.size());
    // The pipe stays open until the answer has come: a wait that only the
    // writer's close ends (for POLLOUT, say) brings it too late.
    const std::string early =
        readLines(verifier ? program.err : program.out, verifier ? 1 : 2, std::chrono::seconds(20));
    close(ends[1]);
    const ProcessResult r = test::finish(program);
    EXPECT_EQ(stat.state, 'S') << c.program << " did not wait: " << r.err;
    EXPECT_TRUE(written) << c.program;
    EXPECT_EQ(r.status, 0) << c.program << ": " << r.err;
    if (verifier) {
      EXPECT_EQ(early, "Password matches\n") << "before the pipe was closed";
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, "");
      const std::vector<std::string> entries = test::lines(early);
      ASSERT_EQ(entries.size(), 2u) << "before the pipe was closed: " << early;
      test::checkPbkdf2Entry(test::parseLine(entries[0]), "one");
      test::checkPbkdf2Entry(test::parseLine(entries[1]), "two");
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(EndToEndLinux, TheVerifiersEntryLeavesTheProcessList) {
  if (test::underEmulation()) {
    GTEST_SKIP() << "under user-mode emulation the process list shows the emulator's arguments, not the program's";
  }
  // A check of the highest cost, so that its argument memory can be read
  // while it works: zeros after the program name.
  const std::vector<std::string> arguments = {
      "qpv", "-user", "a-user",
      R"({"username":"a-user","note":"hidden-entry","password":)"
      R"({"type":"bcrypt","key":"$2a$31$CCCCCCCCCCCCCCCCCCCCC.ebmmSqlfcFhKGN/743nH7i03zpqftle"}})"};
  const StartedProgram program =
      test::start({.program = "quorvel-password-verifier", .arguments = arguments, .input = "pw\n"});
  std::size_t length = 0;
  for (const std::string& argument : arguments) length += argument.size() + 1;
  const std::string scrubbed = std::string("qpv", 4) + std::string(length - 4, '\0');
  std::string cmdline;
  for (int attempt = 0; attempt < 1000 && cmdline != scrubbed; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream file("/proc/" + std::to_string(program.pid) + "/cmdline", std::ios::binary);
    cmdline.assign(std::istreambuf_iterator<char>(file), {});
  }
  const ProcessResult r = test::stop(program);
  EXPECT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(cmdline, scrubbed);
}

}  // namespace
}  // namespace e2e