#include "quorvel-password-generator/entry_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qpg {
namespace {

// Starts the standard library's threads, up to `allowed` of them; counts
// them.
class CountedThreads final : public ThreadStarter {
 public:
  explicit CountedThreads(std::size_t allowed = SIZE_MAX) : allowed_(allowed) {}
  bool start(std::function<void()> work) override {
    ++tried;
    if (started == allowed_) return false;
    ++started;
    return threads_.start(std::move(work));
  }
  void joinAll() override { threads_.joinAll(); }

  std::size_t tried = 0;
  std::size_t started = 0;

 private:
  std::size_t allowed_;
  StandardThreads threads_;
};

struct Maker;

// The passwords "0", "1", ... up to `count`, then the end or a failure;
// the input stands after password i at 10 * (i + 1). Each read is told to
// `maker` when there is one.
struct Input {
  std::size_t count = 0;
  std::optional<std::string> failure;  // after the last password
  Maker* maker = nullptr;
  std::size_t reads = 0;

  void counted();
  Reader reader() {
    return [this]() -> std::variant<std::optional<NextPassword>, Failure> {
      const std::size_t next = reads++;
      counted();
      if (next < count) {
        return std::optional<NextPassword>(NextPassword{base::secretFrom(std::to_string(next)), 10 * (next + 1)});
      }
      if (failure) return Failure{base::Error{*failure}};
      return std::optional<NextPassword>();
    };
  }
};

// Makes "line N\n" for password N, on the workers' threads. A password in
// `failing` fails with "no line for N"; one that `after` maps to a later
// one waits until that one is made (or failed), so that it is done last.
// The passwords below `together` wait until that many are made at once;
// one that `afterReads` maps to a count waits until that many reads began.
struct Maker {
  std::set<std::size_t> failing;
  std::map<std::size_t, std::size_t> after;
  std::size_t together = 0;
  std::map<std::size_t, std::size_t> afterReads;
  std::size_t reads = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::size_t> made;
  std::size_t busy = 0;
  std::size_t mostBusy = 0;
  std::set<std::size_t> workers;
  std::set<std::thread::id> threads;

  LineMaker maker() {
    return [this](std::string_view password, std::size_t worker) -> std::variant<std::string, Failure> {
      const std::size_t number = std::stoul(std::string(password));
      std::unique_lock lock(mutex);
      workers.insert(worker);
      threads.insert(std::this_thread::get_id());
      mostBusy = std::max(mostBusy, ++busy);
      changed.notify_all();
      if (number < together) changed.wait(lock, [&] { return mostBusy >= together; });
      if (const auto held = afterReads.find(number); held != afterReads.end()) {
        changed.wait(lock, [&] { return reads >= held->second; });
      }
      if (const auto held = after.find(number); held != after.end()) {
        changed.wait(lock, [&] { return made.count(held->second) != 0; });
      }
      --busy;
      made.insert(number);
      changed.notify_all();
      if (failing.count(number) != 0) return Failure{base::Error{"no line for " + std::to_string(number)}};
      return "line " + std::to_string(number) + "\n";
    };
  }
};

void Input::counted() {
  if (maker == nullptr) return;
  const std::lock_guard lock(maker->mutex);
  ++maker->reads;
  maker->changed.notify_all();
}

// Records the lines written; the write with index `failsAt` fails.
struct Writer {
  std::optional<std::size_t> failsAt;
  std::vector<std::string> lines;
  std::size_t calls = 0;

  LineWriter writer() {
    return [this](std::string_view line) -> base::Status {
      if (calls++ == failsAt) return base::Error{"write failed"};
      lines.emplace_back(line);
      return {};
    };
  }
};

std::vector<std::string> linesUpTo(std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i) + "\n");
  return lines;
}

std::string messageOf(const WorkersDone& done) {
  if (!done.failure) return "";
  if (const auto* error = std::get_if<base::Error>(&*done.failure)) return error->message;
  return "out of memory";
}

TEST(EntryWorkers, WriteInInputOrderWhateverOrderTheLinesAreMadeIn) {
  // The first four are made at once, on four threads; password 0 is done
  // last, after the seven behind it: nothing is written before it, and then
  // everything in order.
  Input input{.count = 8, .failure = std::nullopt};
  Maker maker;
  maker.together = 4;
  maker.after = {{0, 7}};
  Writer writer;
  CountedThreads threads;
  const WorkersDone done = runWorkers(4, 8, input.reader(), maker.maker(), writer.writer(), threads);
  EXPECT_EQ(messageOf(done), "");
  EXPECT_EQ(writer.lines, linesUpTo(8));
  EXPECT_EQ(threads.started, 4u);
  EXPECT_EQ(maker.mostBusy, 4u);
  EXPECT_EQ(maker.workers, (std::set<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(input.reads, 9u);
}

TEST(EntryWorkers, NeverMoreThreadsThanPasswords) {
  for (const std::size_t count : {0, 1, 2}) {
    Input input{.count = count, .failure = std::nullopt};
    Maker maker;
    Writer writer;
    CountedThreads threads;
    const WorkersDone done = runWorkers(8, 16, input.reader(), maker.maker(), writer.writer(), threads);
    EXPECT_EQ(messageOf(done), "");
    EXPECT_EQ(writer.lines, linesUpTo(count));
    EXPECT_LE(threads.started, count);
  }
}

TEST(EntryWorkers, TheFirstFailureInInputOrderEndsTheRun) {
  struct Case {
    std::string name;
    std::size_t count;
    std::optional<std::string> readFailure;
    std::set<std::size_t> failing;
    std::optional<std::size_t> writeFailsAt;
    std::string message;
    std::size_t written;
    std::optional<std::uint64_t> inputAfter;
  };
  const Case cases[] = {
      // Password 5 fails first, while 2 waits until it has.
      {"two lines fail", 12, std::nullopt, {2, 5}, std::nullopt, "no line for 2", 2, 30},
      {"a write fails", 12, std::nullopt, {}, 3, "write failed", 3, 40},
      {"a write fails before a later line", 12, std::nullopt, {6}, 3, "write failed", 3, 40},
      {"the reader fails", 5, "line 6 is empty", {}, std::nullopt, "line 6 is empty", 5, std::nullopt},
      {"a line fails before the reader", 5, "line 6 is empty", {4}, std::nullopt, "no line for 4", 4, 50},
      {"the input is empty",
       0,
       "standard input is empty",
       {},
       std::nullopt,
       "standard input is empty",
       0,
       std::nullopt},
  };
  for (const std::size_t allowed : {SIZE_MAX, std::size_t{0}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (allowed == 0 ? ", no thread" : ""));
      Input input{.count = c.count, .failure = c.readFailure};
      Maker maker;
      maker.failing = c.failing;
      if (c.failing.size() == 2 && allowed != 0) maker.after = {{*c.failing.begin(), *c.failing.rbegin()}};
      Writer writer;
      writer.failsAt = c.writeFailsAt;
      CountedThreads threads(allowed);
      const WorkersDone done = runWorkers(3, 6, input.reader(), maker.maker(), writer.writer(), threads);
      EXPECT_EQ(messageOf(done), c.message);
      EXPECT_EQ(writer.lines, linesUpTo(c.written));
      EXPECT_EQ(done.inputAfterFailure, c.inputAfter);
      // Nothing is read beyond what the readers ahead allow.
      EXPECT_LE(input.reads, c.written + 1 + 6);
    }
  }
}

TEST(EntryWorkers, WithoutThreadsTheCallingThreadMakesEachLineBeforeReadingOn) {
  Input input{.count = 5, .failure = std::nullopt};
  Maker maker;
  Writer writer;
  CountedThreads threads(0);
  const WorkersDone done = runWorkers(4, 8, input.reader(), maker.maker(), writer.writer(), threads);
  EXPECT_EQ(messageOf(done), "");
  EXPECT_EQ(writer.lines, linesUpTo(5));
  EXPECT_EQ(threads.tried, 1u);  // once refused, never asked again
  EXPECT_EQ(maker.threads, (std::set<std::thread::id>{std::this_thread::get_id()}));
  EXPECT_EQ(maker.workers, (std::set<std::size_t>{0}));
}

TEST(EntryWorkers, ThreadsThatCannotStartLeaveTheWorkToThoseThatDid) {
  // The first two are made only once the fourth read began, after the third
  // password asked for a third thread.
  Maker maker;
  maker.afterReads = {{0, 4}, {1, 4}};
  Input input{.count = 9, .failure = std::nullopt, .maker = &maker};
  Writer writer;
  CountedThreads threads(2);
  const WorkersDone done = runWorkers(4, 8, input.reader(), maker.maker(), writer.writer(), threads);
  EXPECT_EQ(messageOf(done), "");
  EXPECT_EQ(writer.lines, linesUpTo(9));
  EXPECT_EQ(threads.started, 2u);
  EXPECT_EQ(threads.tried, 3u);
  EXPECT_LE(maker.mostBusy, 2u);
  EXPECT_EQ(maker.threads.count(std::this_thread::get_id()), 0u);
}

TEST(EntryWorkers, AnAllocationThatFailsOnAnyThreadEndsTheRunAsOutOfMemory) {
  for (const bool onReader : {false, true}) {
    SCOPED_TRACE(onReader ? "reader" : "worker");
    std::size_t reads = 0;
    const Reader read = [&]() -> std::variant<std::optional<NextPassword>, Failure> {
      if (reads++ == 3 && onReader) throw std::bad_alloc();
      return std::optional<NextPassword>(NextPassword{base::secretFrom(std::to_string(reads - 1)), std::nullopt});
    };
    const LineMaker make = [&](std::string_view password, std::size_t) -> std::variant<std::string, Failure> {
      if (password == "3") throw std::bad_alloc();
      return std::string(password) + "\n";
    };
    Writer writer;
    CountedThreads threads;
    const WorkersDone done = runWorkers(2, 4, read, make, writer.writer(), threads);
    ASSERT_TRUE(done.failure);
    EXPECT_TRUE(std::holds_alternative<OutOfMemory>(*done.failure));
    EXPECT_EQ(writer.lines, (std::vector<std::string>{"0\n", "1\n", "2\n"}));
  }
}

}  // namespace
}  // namespace qpg
