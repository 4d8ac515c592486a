/*
 * Starts a program with its standard streams on pipes, gathers what it writes and turns its end
 * into a ProcessResult. start builds the argument vector, through the emulator if there is one,
 * then forks and hands back the read ends. finish and stop both go through collect, which drains
 * those pipes under one deadline, closes them and reaps the child, so a StartedProgram can be
 * collected only once.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "testing/build_facts.h"
#include "testing/program_runner.h"

namespace test {
namespace {

// In a cross build the tests and the program they start run under the
// emulator of the build (CMAKE_CROSSCOMPILING_EMULATOR): a qemu user-mode
// emulator, whose -0 passes the program its own argument 0.
#ifdef QPG_TEST_EMULATOR
const std::vector<std::string> kEmulator = {QPG_TEST_EMULATOR};
#else
const std::vector<std::string> kEmulator;
#endif

}  // namespace

bool underEmulation() { return !kEmulator.empty(); }

std::string makeTempFolder(const std::string& stem) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, and a failure gives
  // an empty string, without the separator.
  std::string name = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + stem + "-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) return {};
  return name + "/";
}

namespace {

// The file to start and its argument vector: the program itself, or the
// emulator with the program and the program's argument 0 in front.
std::pair<std::string, std::vector<std::string>> commandFor(const std::string& path,
                                                            const std::vector<std::string>& arguments) {
  if (!underEmulation()) return {path, arguments};
  std::vector<std::string> command = kEmulator;
  // With arguments {"qpg", "-x"} the emulator's own words are followed by -0, qpg, the path, -x.
  // Empty arguments make at(0) throw.
  command.insert(command.end(), {"-0", arguments.at(0), path});
  command.insert(command.end(), arguments.begin() + 1, arguments.end());
  return {kEmulator[0], command};
}

// Reads both pipes until they end or the timeout kills the program, then
// waits for it.
ProcessResult collect(const StartedProgram& program, bool killFirst) {
  ProcessResult result;
  if (killFirst) kill(program.pid, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(program.timeoutSeconds);
  pollfd fds[2] = {{program.out, POLLIN, 0}, {program.err, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int openPipes = 2;
  while (openPipes > 0) {
    // Worked out anew each round, so a program that keeps writing cannot push its deadline back.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(program.pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // poll skips a negative descriptor and sets its revents to 0, so a pipe that has ended stays
      // out of the loop.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  rusage usage{};
  // Reaps the child and gives the usage of this one process, not a sum over all children so far.
  wait4(program.pid, &status, 0, &usage);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return result;
}

}  // namespace

std::string siblingPath(const std::string& fileName) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) std::abort();
  std::string path(self, static_cast<std::size_t>(length));
  // Keeps the slash: /b/tests and the name gen give /b/gen.
  return path.substr(0, path.rfind('/') + 1) + fileName;
}

std::string programPath() { return siblingPath("quorvel-password-generator"); }

std::uint64_t physicalMemory() {
  // Each factor is widened first, so the product does not overflow where long has 32 bits.
  return static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

StartedProgram start(const RunOptions& options) {
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) std::abort();
  const auto [path, command] = commandFor(siblingPath(options.program), options.arguments);
  // These pointers lead into command's strings, which must stay unchanged until execv.
  std::vector<char*> argv;
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    dup2(options.input ? in[0] : open("/dev/null", O_RDONLY), STDIN_FILENO);
    close(in[0]);
    // If the child kept this write end, its own standard input would never end.
    close(in[1]);
    if (options.output == StandardOutput::kPipe) {
      dup2(out[1], STDOUT_FILENO);
    } else if (options.output == StandardOutput::kFailing) {
      dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
    } else {
      close(STDOUT_FILENO);
    }
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    if (options.childSetup) options.childSetup();
    execv(path.c_str(), argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and stdio buffers copied from the
    // test process.
    _exit(127);
  }
  // While the parent held a write end, collect would never see the end of that pipe.
  close(out[1]);
  close(err[1]);
  close(in[0]);
  if (options.input) {
    const std::string& input = *options.input;
    // A program that exits without reading its input then makes write fail instead of ending the
    // test process. The setting outlasts this call, and later children inherit it.
    signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t written = write(in[1], input.data() + done, input.size() - done);
      if (written <= 0) break;
      done += static_cast<std::size_t>(written);
    }
  }
  close(in[1]);
  return {child, out[0], err[0], options.timeoutSeconds};
}

ProcessResult run(const RunOptions& options) { return finish(start(options)); }

ProcessResult finish(const StartedProgram& program) { return collect(program, /*killFirst=*/false); }

ProcessResult stop(const StartedProgram& program) { return collect(program, /*killFirst=*/true); }

void pipeWithoutReader(int descriptor) {
  // An ignored SIGPIPE stays ignored across fork and execv, so it is reset here, in the child.
  signal(SIGPIPE, SIG_DFL);
  int ends[2];
  if (pipe(ends) != 0) _exit(126);
  close(ends[0]);
  dup2(ends[1], descriptor);
  close(ends[1]);
}

}  // namespace test
