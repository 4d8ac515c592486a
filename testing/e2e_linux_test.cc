// Faults that a Linux test can inject into the process itself: a random
// source that fails, a write that fails after the first entry, and a run
// that goes on for hours.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/texts.h"

namespace e2e {
namespace {

// A seccomp filter under which getrandom(2) fails with EPERM and every other
// system call goes through.
void failGetrandom() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    _exit(126);
  }
}

TEST(EndToEndLinux, RandomSourceFailingInTheProcess) {
  const ProcessResult salt = runProgramWith({"qpg", "pw"}, StandardOutput::kPipe, 20, failGetrandom);
  EXPECT_EQ(salt.status, 1);
  EXPECT_EQ(salt.out, "");
  test::expectFatalLine(salt.err, "Salt: getrandom: Operation not permitted");

  const ProcessResult bcrypt =
      runProgramWith({"qpg", "-salt", "0", "-hash", "bcrypt", "pw"}, StandardOutput::kPipe, 20, failGetrandom);
  EXPECT_EQ(bcrypt.status, 1);
  EXPECT_EQ(bcrypt.out, "");
  test::expectFatalLine(bcrypt.err, "Couldn't hash password: getrandom: Operation not permitted");
}

TEST(EndToEndLinux, AWriteFailingAfterTheFirstEntryOrInsideIt) {
  // Standard output is a file that may hold exactly one default entry, or
  // only part of the one entry: the system then takes part of the write and
  // refuses the rest, which must not pass for a whole entry written.
  constexpr long kEntryLength = 152;
  struct Case {
    long fileLimit;
    std::vector<std::string> arguments;
  };
  for (const Case& c : {Case{kEntryLength, {"qpg", "first", "second", "third"}}, Case{100, {"qpg", "only"}}}) {
    const long fileLimit = c.fileLimit;
    char path[] = "/tmp/qpg-e2e-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    const ProcessResult r = runProgramWith(c.arguments, StandardOutput::kPipe, 20, [&] {
      dup2(file, STDOUT_FILENO);
      signal(SIGXFSZ, SIG_IGN);  // so that the write fails instead of the signal ending the process
      const rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    std::string written(4096, '\0');
    written.resize(static_cast<std::size_t>(pread(file, written.data(), written.size(), 0)));
    close(file);
    unlink(path);

    EXPECT_EQ(r.status, 1) << fileLimit;
    ASSERT_EQ(written.size(), static_cast<std::size_t>(fileLimit));
    EXPECT_EQ(written.substr(0, 41), R"({"type":"pbkdf2","hash":"sha-256","key":")");
    EXPECT_EQ(written.find('\n'), fileLimit == kEntryLength ? written.size() - 1 : std::string::npos);
    test::expectFatalLine(r.err, "Encode: write /dev/stdout: File too large");
  }
}

TEST(EndToEndLinux, AHugeIterationCountIsAcceptedAndStartsWork) {
  const ProcessResult r = runProgram({"qpg", "-iterations", "0x10000000000", "pw"}, StandardOutput::kPipe, 2);
  EXPECT_EQ(r.status, -1) << "still working when the test stopped it";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_GT(r.cpuSeconds, 0.5) << "hashing, not waiting";
}

}  // namespace
}  // namespace e2e
