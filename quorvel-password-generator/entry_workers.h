// Entries made side by side on several threads and written in input order:
// what -jobs above 1 runs. The caller's three steps (read the next
// password, make its line, write a line) are plain functions; this file
// holds the threads, the order and the ending at the first failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "base/secret.h"

namespace qpg {

// An allocation that failed, on whichever thread: the run ends with the
// fatal diagnostic "Out of memory", which is written without allocating.
struct OutOfMemory {};

// What ends a run: the whole message of a fatal diagnostic, or no memory.
using Failure = std::variant<base::Error, OutOfMemory>;

// The next password in input order, with where the input stood after it
// (for a seekable standard input), or the end of the input.
struct NextPassword {
  base::Secret password;
  std::optional<std::uint64_t> inputAfter;
};
using Reader = std::function<std::variant<std::optional<NextPassword>, Failure>()>;

// Makes the line of one password on the worker numbered `worker` (from 0),
// so that each worker can keep buffers of its own. Called on the workers'
// threads, several at once.
using LineMaker = std::function<std::variant<std::string, Failure>(std::string_view password, std::size_t worker)>;

// Writes one whole line; never called by two threads at once.
using LineWriter = std::function<base::Status(std::string_view line)>;

// Starts threads and waits for them. A thread that cannot be started is no
// failure: start says so, and the work goes on without it.
class ThreadStarter {
 public:
  virtual ~ThreadStarter() = default;
  // Runs work on a new thread; false when none could be started.
  virtual bool start(std::function<void()> work) = 0;
  // Waits until every thread started has ended.
  virtual void joinAll() = 0;
};

// The standard library's threads.
class StandardThreads final : public ThreadStarter {
 public:
  StandardThreads();
  ~StandardThreads() override;  // joins what is still running
  bool start(std::function<void()> work) override;
  void joinAll() override;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

struct WorkersDone {
  // The first failure in input order, if any: a password that could not be
  // read, a line that could not be made or written.
  std::optional<Failure> failure;
  // With a failure of a line that was read, where the input stood after
  // that line, when the reader said: the input read beyond it was not used.
  std::optional<std::uint64_t> inputAfterFailure;
};

// Reads the passwords in order, at most `readAhead` of them read and not yet
// written, makes their lines on up to `workers` threads, started
// as passwords come (never more than passwords), and writes each line once
// every earlier one is written, from whichever thread finishes it. The
// first failure in input order ends the run: no later line is written, work
// already begun on later passwords is dropped once it ends, and every
// password read is wiped. When no thread can be started at all, the calling
// thread makes each line itself before it reads the next password. Returns
// once every thread has ended.
// REQUIRES: workers >= 1, readAhead >= workers
WorkersDone runWorkers(std::size_t workers, std::size_t readAhead, const Reader& read, const LineMaker& make,
                       const LineWriter& write, ThreadStarter& threads);

}  // namespace qpg
