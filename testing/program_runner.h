// Runs the built programs as separate processes, for the end-to-end tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test {

enum class StandardOutput {
  kPipe,     // captured
  kFailing,  // every write fails: /dev/full on POSIX systems, a read-only file on Windows
  kClosed,   // closed on POSIX systems; on Windows no standard output handle at all
};

// A program to run and how; each field but the arguments has a default.
struct RunOptions {
  // One of the programs beside the test binary, named without ".exe".
  std::string program = "quorvel-password-generator";
  // The argument vector; arguments[0] is the program name that it sees.
  std::vector<std::string> arguments = {};
  // Standard input is empty, or a pipe that holds this text and then ends.
  // The pipe must hold the text whole, so it must be small.
  std::optional<std::string> input = std::nullopt;
  StandardOutput output = StandardOutput::kPipe;
  // A run that takes longer is killed.
  int timeoutSeconds = 60;
#ifdef _WIN32
  // Exactly this command line, in place of the arguments quoted and joined.
  std::optional<std::u16string> commandLine = std::nullopt;
  // A console of its own for the process, without a window.
  bool ownConsole = false;
  // Standard input from this file, in place of `input`.
  std::optional<std::string> inputFile = std::nullopt;
  // Standard output to this file, in place of `output`, written at its end
  // as `>> file` opens it.
  std::optional<std::string> outputFile = std::nullopt;
#else
  // Runs in the child just before the program starts, with its standard
  // streams already in place.
  std::function<void()> childSetup = nullptr;
#endif
};

struct ProcessResult {
  int status = -1;  // the exit status; -1 when the process did not exit by itself
  int signal = 0;   // POSIX: the signal that ended the process, if one did
  std::string out;
  std::string err;        // on Windows, a run without a status ends it with why
  double cpuSeconds = 0;  // user and system time of the process (POSIX only)
};

// Runs the program to its end, capturing standard output and standard error.
ProcessResult run(const RunOptions& options);

#ifndef _WIN32
// A program that was started and left running, for a test that watches it
// or reads its output late. `out` and `err` are the read ends of the pipes
// on its standard output and standard error.
struct StartedProgram {
  int pid;
  int out;
  int err;
  int timeoutSeconds;
};
StartedProgram start(const RunOptions& options);

// Reads what a started program writes until it exits, and waits for it.
// The program is killed at its timeout; then the status is -1.
ProcessResult finish(const StartedProgram& program);

// As finish, but kills the program first.
ProcessResult stop(const StartedProgram& program);

// For a childSetup: makes `descriptor` the write end of a pipe whose reader
// has gone, with SIGPIPE's action the default, as a shell leaves it. A
// write there raises the signal.
void pipeWithoutReader(int descriptor);

// Whether the programs run under a user-mode emulator (a cross build's
// tests under qemu). The kernel then sees the emulator's process: its
// argument memory and its system calls, not the program's.
bool underEmulation();
#endif

// The path of a file beside the test binary; on Windows a program's name ends in ".exe".
std::string siblingPath(const std::string& fileName);

// The path of the generator.
std::string programPath();

// The machine's physical memory in bytes, as the test itself asks the system.
std::uint64_t physicalMemory();

// A new empty folder in the system's temporary folder, its name the stem
// and a part no other run shares, so that suites run side by side. The
// path ends in the separator; the test removes the folder.
std::string makeTempFolder(const std::string& stem);

}  // namespace test
