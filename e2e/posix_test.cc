// End-to-end behaviour that only a POSIX system shows: standard output on
// /dev/full, closed, not ready or standard input's own file, and the
// process's argument memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testing/bcrypt_verifier.h"
#include "testing/entries.h"
#include "testing/program_runner.h"
#include "testing/texts.h"

namespace e2e {
namespace {

using test::ProcessResult;
using test::StandardOutput;
using test::StartedProgram;

TEST(EndToEndPosix, StandardOutputOnDevFull) {
  const ProcessResult r = test::run({.arguments = {"qpg", "a", "b"}, .output = StandardOutput::kFailing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  test::expectFatalLine(r.err, "Encode: write /dev/stdout: No space left on device");
}

TEST(EndToEndPosix, SideBySideOnDevFull) {
  const ProcessResult r =
      test::run({.arguments = {"qpg", "-jobs", "4", "a", "b", "c", "d", "e"}, .output = StandardOutput::kFailing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  test::expectFatalLine(r.err, "Encode: write /dev/stdout: No space left on device");
}

TEST(EndToEndPosix, StandardOutputClosed) {
  const ProcessResult r = test::run({.arguments = {"qpg", "a", "b"}, .output = StandardOutput::kClosed});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  test::expectFatalLine(r.err, "Encode: write /dev/stdout: Bad file descriptor");
}

TEST(EndToEndPosix, StandardInputThatIsStandardOutputIsRefusedBeforeAnythingIsRead) {
  // `qpg -stdin < f >> f`, and the same with a second name of the file: the
  // entries would be read back as passwords, without end. A copy of it is
  // another file. The file-size limit ends a run that reads its own output.
  char folder[] = "/tmp/qpg-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/passwords", link = file + ".link", copy = file + ".copy";
  const std::string passwords = "pw\n";
  for (const std::string& path : {file, copy}) {
    std::ofstream(path, std::ios::binary) << passwords;
  }
  ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
  const auto contents = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  for (const std::string& output : {copy, file, link}) {
    SCOPED_TRACE(output);
    const ProcessResult r = test::run({.arguments = {"qpg", "-stdin"}, .timeoutSeconds = 20, .childSetup = [&] {
                                         dup2(open(file.c_str(), O_RDONLY), STDIN_FILENO);
                                         dup2(open(output.c_str(), O_WRONLY | O_APPEND), STDOUT_FILENO);
                                         const rlimit limit{1 << 16, 1 << 16};
                                         setrlimit(RLIMIT_FSIZE, &limit);
                                       }});
    if (output == copy) {
      EXPECT_EQ(r.status, 0) << r.err;
      const std::vector<std::string> lines = test::lines(contents(copy));
      ASSERT_EQ(lines.size(), 2u);
      test::checkPbkdf2Entry(test::parseLine(lines[1]), "pw");
    } else {
      EXPECT_EQ(r.status, 1);
      test::expectFatalLine(r.err, "Standard input and standard output are the same file");
      EXPECT_EQ(contents(file), passwords);
    }
  }
  for (const std::string& path : {file, link, copy}) unlink(path.c_str());
  rmdir(folder);
}

TEST(EndToEndPosix, AReaderThatHasGoneEndsTheRunBySigpipe) {
  // A filter whose reader is gone ends by the signal, as a shell leaves
  // it, with nothing to say: `qpg a b | head -c 0`; so does one whose
  // workers write.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"qpg", "a", "b"}, std::vector<std::string>{"qpg", "-jobs", "3", "a", "b", "c", "d"}}) {
    const ProcessResult r = test::run(
        {.arguments = arguments, .timeoutSeconds = 20, .childSetup = [] { test::pipeWithoutReader(STDOUT_FILENO); }});
    EXPECT_EQ(r.signal, SIGPIPE) << "status " << r.status;
    EXPECT_EQ(r.err, "");
  }
}

TEST(EndToEndPosix, SideBySideRunsEndedBySigtermOrSigintLeaveWholeLines) {
  // Ended once the first entry came, far from the last: what was written
  // is whole entries, in input order.
  std::vector<std::string> arguments{"qpg", "-jobs", "4", "-iterations", "300000"};
  std::vector<std::string> passwords;
  for (int i = 0; i < 200; ++i) passwords.push_back("pw " + std::to_string(i));
  arguments.insert(arguments.end(), passwords.begin(), passwords.end());
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // With the signal's default action, as a shell leaves a job in the
    // foreground: the test itself may have been started with SIGINT ignored.
    const StartedProgram program = test::start(
        {.arguments = arguments, .timeoutSeconds = 120, .childSetup = [signal] { ::signal(signal, SIG_DFL); }});
    std::string out;
    char buffer[4096];
    while (out.find('\n') == std::string::npos) {
      const ssize_t got = read(program.out, buffer, sizeof buffer);
      ASSERT_GT(got, 0);
      out.append(buffer, static_cast<std::size_t>(got));
    }
    ASSERT_EQ(kill(program.pid, signal), 0);
    const ProcessResult r = test::finish(program);
    EXPECT_EQ(r.signal, signal) << "status " << r.status;
    EXPECT_EQ(r.err, "");
    out += r.out;
    const std::vector<std::string> lines = test::lines(out);
    ASSERT_GE(lines.size(), 1u);
    ASSERT_LT(lines.size(), passwords.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      test::checkPbkdf2Entry(test::parseLine(lines[i]), passwords[i], 300000);
    }
  }
}

TEST(EndToEndPosix, ANonBlockingPipeReadLateGetsTheWholeEntry) {
  // About 200 KB of entry, far more than a pipe holds.
  const StartedProgram program =
      test::start({.arguments = {"qpg", "-key", "100000", "-iterations", "1", "pw"},
                   .childSetup = [] { fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK); }});
  // Late enough for the program to fill the pipe and find it not ready.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const ProcessResult r = test::finish(program);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> entries = test::lines(r.out);
  ASSERT_EQ(entries.size(), 1u) << r.out.size() << " bytes";
  test::checkPbkdf2Entry(test::parseLine(entries[0]), "pw", 1, 100000);
}

TEST(EndToEndPosix, TheFatalLineCarriesTheLocalDateAndTime) {
  // Fourteen hours ahead of UTC, as a POSIX zone string that needs no zone
  // files: a line in UTC, or with months counted from 0, is far off.
  auto localNow = [] {
    const std::time_t now = std::time(nullptr) + 14 * 60 * 60;
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts);
    return std::string(text);
  };
  const std::string before = localNow();
  const ProcessResult r =
      test::run({.arguments = {"qpg", "-hash", "md5", "pw"}, .timeoutSeconds = 20, .childSetup = [] {
                   setenv("TZ", "XYZ-14", 1);
                 }});
  const std::string after = localNow();
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.err.size(), before.size());
  const std::string stamp = r.err.substr(0, before.size());
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(r.err.substr(before.size()), " Unknown hash type md5\n");
}

TEST(EndToEndPosix, BcryptEntriesVerify) {
  const std::string password = "\xff\xff\xa3 w\xc3\xb6rd";
  const ProcessResult r = test::run({.arguments = {"qpg", "-hash", "bcrypt", "-cost", "5", password}});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> out = test::lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  const std::string text = test::checkBcryptEntry(test::parseLine(out[0]), "05");
  EXPECT_TRUE(test::bcryptAccepts(password, text)) << text;
}

TEST(EndToEndPosix, SideBySideBcryptEntriesVerifyInInputOrder) {
  std::vector<std::string> arguments{"qpg", "-hash", "bcrypt", "-cost", "4", "-jobs", "4"};
  std::vector<std::string> passwords;
  for (int i = 0; i < 10; ++i) passwords.push_back("p\xc3\xa4ss " + std::to_string(i));
  arguments.insert(arguments.end(), passwords.begin(), passwords.end());
  const ProcessResult r = test::run({.arguments = arguments});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = test::lines(r.out);
  ASSERT_EQ(out.size(), passwords.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string text = test::checkBcryptEntry(test::parseLine(out[i]), "04");
    EXPECT_TRUE(test::bcryptAccepts(passwords[i], text)) << i << ": " << text;
  }
}

TEST(EndToEndPosix, PasswordsLeaveTheProcessList) {
  if (test::underEmulation()) {
    GTEST_SKIP() << "under user-mode emulation the process list shows the emulator's arguments, not the program's";
  }
  // A long run, so that its argument memory can be read while it works:
  // every argument after the program name turns to zeros.
  const std::string path = test::programPath();
  for (const std::string password : {"hidden-password", "Q"}) {
    const pid_t child = fork();
    if (child == 0) {
      if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
      execl(path.c_str(), "qpg", "-user", "a-user", "-iterations", "4000000000", password.c_str(), nullptr);
      _exit(127);
    }
    using namespace std::string_literals;
    const std::string options =
        "-user\0a-user\0-iterations\0"
        "4000000000\0"s;
    const std::string scrubbed = "qpg\0"s + std::string(options.size() + password.size() + 1, '\0');
    std::string cmdline;
    for (int attempt = 0; attempt < 500 && cmdline != scrubbed; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream file("/proc/" + std::to_string(child) + "/cmdline", std::ios::binary);
      cmdline.assign(std::istreambuf_iterator<char>(file), {});
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(cmdline, scrubbed) << password;
  }
}

TEST(EndToEndPosix, EveryArgumentLeavesTheProcessListBeforeTheFirstWrite) {
  if (test::underEmulation()) {
    GTEST_SKIP() << "under user-mode emulation the process list shows the emulator's arguments, not the program's";
  }
  // Each run's first write goes to a full pipe and waits there: by then its
  // argument memory holds zeros after the program name.
  struct Case {
    std::string program;
    std::vector<std::string> arguments;  // after the program name
    int blocked;                         // the descriptor of the first write
  };
  const std::string generator = "quorvel-password-generator", verifier = "quorvel-password-verifier";
  const Case cases[] = {
      {generator, {"-version", "hunter2"}, STDOUT_FILENO},      {generator, {"-h", "hunter2"}, STDERR_FILENO},
      {generator, {"-bogus", "hunter2"}, STDERR_FILENO},        {generator, {"-user", "hunter2"}, STDERR_FILENO},
      {verifier, {"-version", "hunter2"}, STDOUT_FILENO},       {verifier, {"-help", "hunter2"}, STDERR_FILENO},
      {verifier, {"-user", "hunter2"}, STDERR_FILENO},          {verifier, {"-file", "hunter2"}, STDERR_FILENO},
      {verifier, {"-version=maybe", "hunter2"}, STDERR_FILENO},
  };
  for (const Case& c : cases) {
    const std::string row = c.program + " " + c.arguments[0];
    int full[2];
    ASSERT_EQ(pipe(full), 0);
    ASSERT_EQ(fcntl(full[1], F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (write(full[1], block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(fcntl(full[1], F_SETFL, 0), 0);
    const std::string path = test::siblingPath(c.program);
    std::vector<char*> argv{const_cast<char*>("qp")};
    for (const std::string& argument : c.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      dup2(full[1], c.blocked);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(full[1]);
    std::size_t length = 0;
    for (const std::string& argument : c.arguments) length += argument.size() + 1;
    using namespace std::string_literals;
    const std::string scrubbed = "qp\0"s + std::string(length, '\0');
    std::string cmdline;
    for (int attempt = 0; attempt < 500 && cmdline != scrubbed; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream file("/proc/" + std::to_string(child) + "/cmdline", std::ios::binary);
      cmdline.assign(std::istreambuf_iterator<char>(file), {});
    }
    int state = 0;
    const bool running = waitpid(child, &state, WNOHANG) == 0;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(full[0]);
    EXPECT_TRUE(running) << row << ": it did not wait at its first write";
    EXPECT_EQ(cmdline, scrubbed) << row;
  }
}

}  // namespace
}  // namespace e2e
