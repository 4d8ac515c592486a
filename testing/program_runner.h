// Runs the built program as a separate process, for the end-to-end tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

enum class StandardOutput {
  kPipe,     // captured
  kFailing,  // every write fails: /dev/full on POSIX systems, a read-only file on Windows
  kClosed,   // closed on POSIX systems; on Windows no standard output handle at all
};

struct ProcessResult {
  int status = -1;  // the exit status; -1 when the process did not exit by itself
  int signal = 0;   // POSIX: the signal that ended the process, if one did
  std::string out;
  std::string err;        // on Windows, a run without a status ends it with why
  double cpuSeconds = 0;  // user and system time of the process (POSIX only)
};

// The path of the program under test: next to the test binary.
std::string programPath();

// The machine's physical memory in bytes, as the test itself asks the system.
std::uint64_t physicalMemory();

// Runs the program with the given argument vector; arguments[0] is the
// program name that it sees. Standard input is empty. A run that takes
// longer than timeoutSeconds is killed.
ProcessResult runProgram(const std::vector<std::string>& arguments, StandardOutput output = StandardOutput::kPipe,
                         int timeoutSeconds = 60);

// POSIX only: as runProgram, with childSetup run in the child just before
// the program starts, its standard streams already in place.
ProcessResult runProgramWith(const std::vector<std::string>& arguments, StandardOutput output, int timeoutSeconds,
                             const std::function<void()>& childSetup);

// POSIX only: the program started and left running, for a test that
// watches it or reads its output late; standard input is empty, standard
// output and standard error are pipes whose read ends are `out` and `err`.
struct StartedProgram {
  int pid;
  int out;
  int err;
};
StartedProgram startProgram(const std::vector<std::string>& arguments, StandardOutput output,
                            const std::function<void()>& childSetup);

// POSIX only: as startProgram, for another program beside the one under
// test, named without ".exe", with standard input a pipe that holds `input`
// (small enough for the pipe to hold whole) and then ends.
StartedProgram startProgramWithInput(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& input, const std::function<void()>& childSetup);

// POSIX only: reads what a started program writes until it exits, and
// waits for it; kills it after timeoutSeconds, or at once when asked to.
// The status is -1 unless the program exited before it was killed.
ProcessResult finishProgram(StartedProgram program, int timeoutSeconds, bool killNow = false);

// POSIX only, for a childSetup: makes `descriptor` the write end of a pipe
// whose reader has gone, SIGPIPE's action the default, as a shell leaves
// it: a write there raises the signal.
void pipeWithoutReader(int descriptor);

// POSIX only: whether the program runs under a user-mode emulator (a cross
// build's tests under qemu), where the kernel sees the emulator's process:
// its argument memory and its system calls, not the program's.
bool underEmulation();

// Windows only: starts the program, or another one beside it when a file
// name is given, with exactly this UTF-16 command line. With ownConsole,
// the process gets a console of its own, without a window.
ProcessResult runCommandLine(const std::u16string& line, StandardOutput output = StandardOutput::kPipe,
                             int timeoutSeconds = 60, const std::string& executable = "", bool ownConsole = false);

// Windows only: runs the generator with standard input the file at
// `input` and standard output the file at `output`, opened to write at its
// end, as `< input >> output` opens them; standard error is captured.
ProcessResult runProgramOnFiles(const std::vector<std::string>& arguments, const std::string& input,
                                const std::string& output, int timeoutSeconds = 60);

// The path of a program beside the one under test.
std::string siblingPath(const std::string& fileName);

// Runs another program beside the one under test, named without ".exe",
// with standard input a pipe that holds `input` and then ends; standard
// output and standard error are captured. For small inputs, which the pipe
// holds whole.
ProcessResult runProgramWithInput(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::string& input, int timeoutSeconds = 60);

// POSIX only: as runProgramWithInput with childSetup run in the child just
// before the program starts, its standard streams in place (standard input
// /dev/null unless childSetup puts another one there).
ProcessResult runSiblingWith(const std::string& program, const std::vector<std::string>& arguments, int timeoutSeconds,
                             const std::function<void()>& childSetup);

}  // namespace e2e
