#include "quorvel-password-generator/entry_workers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qpg {

struct StandardThreads::Held {
  std::vector<std::thread> threads;
};

StandardThreads::StandardThreads() : held_(std::make_unique<Held>()) {}

StandardThreads::~StandardThreads() { joinAll(); }

bool StandardThreads::start(std::function<void()> work) {
  try {
    held_->threads.reserve(held_->threads.size() + 1);
    held_->threads.emplace_back(std::move(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void StandardThreads::joinAll() {
  for (std::thread& thread : held_->threads) {
    if (thread.joinable()) thread.join();
  }
  held_->threads.clear();
}

namespace {

// One password from the time it is read until its line is written.
struct Slot {
  enum class State { kWaiting, kTaken, kDone };
  base::Secret password;  // until a worker takes it
  std::optional<std::uint64_t> inputAfter;
  State state = State::kWaiting;
  std::variant<std::string, Failure> made;  // kDone: the line or why there is none
};

// The state that the reader, the workers and whichever thread writes share;
// every member below the mutex is read and changed with it held.
class Workers {
 public:
  Workers(std::size_t workers, std::size_t readAhead, const LineMaker& make, const LineWriter& write,
          ThreadStarter& threads)
      : workers_(workers), readAhead_(readAhead), make_(make), write_(write), threads_(threads) {}

  // The calling thread's part: reads until the input ends or the run stops,
  // waits for the lines in flight, then for the threads.
  WorkersDone run(const Reader& read) {
    std::unique_lock lock(mutex_);
    try {
      readAll(read, lock);
    } catch (...) {
      // Only an allocation can throw here (a slot for the password just
      // read): it ends the run once every line before it is written.
      if (!lock.owns_lock()) lock.lock();
      lastFailure_ = OutOfMemory{};
    }
    readingDone_ = true;
    workReady_.notify_all();
    written_.wait(lock, [&] { return stopped_ || slots_.empty(); });
    if (!stopped_ && lastFailure_) done_.failure = std::move(*lastFailure_);
    lock.unlock();
    threads_.joinAll();
    return std::move(done_);
  }

 private:
  void readAll(const Reader& read, std::unique_lock<std::mutex>& lock) {
    for (;;) {
      written_.wait(lock, [&] { return stopped_ || slots_.size() < readAhead_; });
      if (stopped_) return;
      lock.unlock();
      std::variant<std::optional<NextPassword>, Failure> next = readSafely(read);
      lock.lock();
      if (stopped_) return;
      if (Failure* failure = std::get_if<Failure>(&next)) {
        // It ends the run once every line before it is written.
        lastFailure_ = std::move(*failure);
        return;
      }
      std::optional<NextPassword>& password = std::get<std::optional<NextPassword>>(next);
      if (!password) return;
      slots_.push_back(Slot{std::move(password->password), password->inputAfter, Slot::State::kWaiting, {}});
      startWorkersAsNeeded();
      if (started_ == 0) {
        // No thread at all: this one makes the line before reading on.
        work(0, lock);
      } else {
        workReady_.notify_one();
      }
    }
  }

  static std::variant<std::optional<NextPassword>, Failure> readSafely(const Reader& read) {
    try {
      return read();
    } catch (const std::bad_alloc&) {
      return Failure{OutOfMemory{}};
    }
  }

  std::size_t waiting() const { return first_ + slots_.size() - nextTaken_; }

  // A thread for each password waiting beyond the workers idle or still
  // starting, up to the number asked for; after one start fails, no more
  // are tried.
  void startWorkersAsNeeded() {
    while (started_ < workers_ && !startFailed_ && waiting() > idle_ + starting_) {
      const std::size_t worker = started_;
      if (!threads_.start([this, worker] { workerLoop(worker); })) {
        startFailed_ = true;
        return;
      }
      ++started_;
      ++starting_;
    }
  }

  void workerLoop(std::size_t worker) {
    std::unique_lock lock(mutex_);
    --starting_;
    try {
      for (;;) {
        ++idle_;
        workReady_.wait(lock, [&] { return stopped_ || readingDone_ || waiting() > 0; });
        --idle_;
        if (stopped_ || waiting() == 0) return;
        work(worker, lock);
      }
    } catch (...) {
      // Nothing here throws but the locks, which the system may refuse;
      // whichever line it was for, the run cannot go on.
      if (!lock.owns_lock()) lock.lock();
      stop(OutOfMemory{}, std::nullopt);
    }
  }

  // Makes the line of the first waiting password, then writes what is
  // ready. Called with the lock held, which it lets go while it works.
  void work(std::size_t worker, std::unique_lock<std::mutex>& lock) {
    const std::size_t index = nextTaken_++;
    Slot& taken = slots_[index - first_];
    taken.state = Slot::State::kTaken;
    base::Secret password = std::move(taken.password);
    lock.unlock();
    std::variant<std::string, Failure> made = makeSafely(password, worker);
    password = base::Secret();
    lock.lock();
    // A run that stopped meanwhile has dropped the slot.
    if (stopped_) return;
    Slot& slot = slots_[index - first_];
    slot.made = std::move(made);
    slot.state = Slot::State::kDone;
    writeReady(lock);
  }

  // Only allocations throw in making a line (std::length_error is one
  // beyond what can be allocated at all).
  std::variant<std::string, Failure> makeSafely(const base::Secret& password, std::size_t worker) const {
    try {
      return make_(base::view(password), worker);
    } catch (...) {
      return Failure{OutOfMemory{}};
    }
  }

  // Writes the lines that are made and have every earlier one written, on
  // one thread at a time: one that finds another writing leaves its line to
  // it, which looks again before it stops.
  void writeReady(std::unique_lock<std::mutex>& lock) {
    if (writing_) return;
    writing_ = true;
    while (!stopped_ && !slots_.empty() && slots_.front().state == Slot::State::kDone) {
      Slot slot = std::move(slots_.front());
      slots_.pop_front();
      ++first_;
      written_.notify_all();
      if (Failure* failure = std::get_if<Failure>(&slot.made)) {
        stop(std::move(*failure), slot.inputAfter);
        break;
      }
      lock.unlock();
      const base::Status status = write_(std::get<std::string>(slot.made));
      lock.lock();
      if (!status.ok()) stop(status.error(), slot.inputAfter);
    }
    writing_ = false;
  }

  // Ends the run with `failure`: the passwords waiting are wiped, and the
  // lines in the making are dropped when they are done.
  void stop(Failure failure, std::optional<std::uint64_t> inputAfter) {
    if (stopped_) return;
    stopped_ = true;
    done_.failure = std::move(failure);
    done_.inputAfterFailure = inputAfter;
    first_ += slots_.size();
    nextTaken_ = first_;
    slots_.clear();
    workReady_.notify_all();
    written_.notify_all();
  }

  const std::size_t workers_;
  const std::size_t readAhead_;
  const LineMaker& make_;
  const LineWriter& write_;
  ThreadStarter& threads_;

  std::mutex mutex_;
  std::condition_variable workReady_;  // a password waits, the input ended or the run stopped
  std::condition_variable written_;    // a slot was written or the run stopped
  std::deque<Slot> slots_;             // read and not yet written, in input order
  std::size_t first_ = 0;              // the input index of slots_.front()
  std::size_t nextTaken_ = 0;          // the input index of the next password to make a line of
  std::size_t started_ = 0;
  std::size_t starting_ = 0;  // workers started that have not yet looked for a password
  std::size_t idle_ = 0;      // workers waiting for a password
  bool startFailed_ = false;
  bool readingDone_ = false;
  bool writing_ = false;
  bool stopped_ = false;
  std::optional<Failure> lastFailure_;  // the reader's, after the last password it read
  WorkersDone done_;
};

}  // namespace

WorkersDone runWorkers(std::size_t workers, std::size_t readAhead, const Reader& read, const LineMaker& make,
                       const LineWriter& write, ThreadStarter& threads) {
  Workers state(workers, readAhead, make, write, threads);
  return state.run(read);
}

}  // namespace qpg
