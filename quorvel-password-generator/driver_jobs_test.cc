// The driver with -jobs above 1, over the fake system: what it writes must
// be what one job writes, line for line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "quorvel-password-generator/driver.h"
#include "testing/entries.h"
#include "testing/fake_password_source.h"
#include "testing/fake_system.h"

namespace qpg {
namespace {

using test::FakeSystem;

// The standard library's threads, counted.
class CountedThreads final : public ThreadStarter {
 public:
  bool start(std::function<void()> work) override {
    // Counted before the real start is tried, so `started` holds attempts, including one that
    // reports failure.
    ++started;
    return threads_.start(std::move(work));
  }
  void joinAll() override { threads_.joinAll(); }
  // Read by runWith once the run is over. Zero means every entry was made on the calling thread.
  std::size_t started = 0;

 private:
  StandardThreads threads_;
};

struct Ran {
  int status;
  std::size_t threads;
};

// Runs the driver as main would, with a program name ahead of the arguments, but through the
// overload that takes a ThreadStarter, so that the threads can be counted.
Ran runWith(FakeSystem& system, const std::vector<std::string>& arguments, test::FakePasswordSource& input) {
  std::vector<base::Secret> secrets{base::secretFrom("qpg")};
  for (const std::string& argument : arguments) secrets.push_back(base::secretFrom(argument));
  CountedThreads threads;
  const int status = run(secrets, system, input, threads);
  return {status, threads.started};
}

// Below ten passwords the number has one digit, so each is 10 bytes long and 11 with its line
// feed. The input positions expected further down are computed from that.
std::vector<std::string> passwords(std::size_t count) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < count; ++i) all.push_back("password " + std::to_string(i));
  return all;
}

// The arguments for `passwords` from the command line or from standard input.
std::vector<std::string> withPasswords(std::vector<std::string> options, const std::vector<std::string>& given,
                                       bool fromStandardInput, test::FakePasswordSource& input) {
  // With -stdin the passwords go into `input`, which the caller then hands to the run. This works
  // within one call expression because the arguments are evaluated before runWith starts.
  if (fromStandardInput) {
    options.push_back("-stdin");
    input.lines = given;
  } else {
    options.insert(options.end(), given.begin(), given.end());
  }
  return options;
}

TEST(DriverJobs, EntriesAreEachVerifiedAndInInputOrder) {
  const std::vector<std::string> given = passwords(10);
  for (const bool fromStandardInput : {false, true}) {
    for (const std::string jobs : {"4", "0", "1024"}) {
      SCOPED_TRACE(jobs + (fromStandardInput ? " -stdin" : ""));
      FakeSystem system;
      test::FakePasswordSource input;
      const Ran r = runWith(system, withPasswords({"-jobs", jobs}, given, fromStandardInput, input), input);
      EXPECT_EQ(r.status, 0) << system.errors;
      EXPECT_EQ(system.errors, "");
      ASSERT_EQ(system.writes.size(), given.size());
      std::set<std::string> salts;
      for (std::size_t i = 0; i < given.size(); ++i) {
        ASSERT_EQ(system.writes[i].back(), '\n');
        salts.insert(test::checkPbkdf2Entry(test::parseLine(system.writes[i]), given[i]));
      }
      // A set drops duplicates, so a salt buffer that a worker reused without refilling it would
      // make the count fall short of ten.
      EXPECT_EQ(salts.size(), given.size());
      // -jobs 0: the fake system's three processors.
      EXPECT_LE(r.threads, jobs == "0" ? 3u : jobs == "4" ? 4u : given.size());
      // At least one start shows that the entries took the side-by-side path and not the calling
      // thread's loop.
      EXPECT_GE(r.threads, 1u);
    }
  }
}

// The two inputs get there differently: a single argument cuts eight jobs to one, while -stdin
// keeps eight and it's the terminal check that leads back to the calling thread.
TEST(DriverJobs, OnePasswordOrATerminalMakesItsEntryOnTheCallingThread) {
  FakeSystem system;
  test::FakePasswordSource input;
  EXPECT_EQ(runWith(system, {"-jobs", "8", "pw"}, input).threads, 0u);
  ASSERT_EQ(system.writes.size(), 1u);
  test::checkPbkdf2Entry(test::parseLine(system.writes[0]), "pw");

  FakeSystem typed;
  test::FakePasswordSource terminal;
  terminal.terminal = true;
  terminal.answers = {"pw", "pw"};
  const Ran r = runWith(typed, {"-jobs", "8", "-stdin"}, terminal);
  EXPECT_EQ(r.status, 0) << typed.errors;
  EXPECT_EQ(r.threads, 0u);
  EXPECT_EQ(terminal.sessions, 1u);
  ASSERT_EQ(typed.writes.size(), 1u);
  test::checkPbkdf2Entry(test::parseLine(typed.writes[0]), "pw");
}

TEST(DriverJobs, TheFirstFailureInInputOrderEndsTheRunAsWithOneJob) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::vector<std::string> passwords;
    bool fromStandardInput;
    // Counted from 0: with 2, two writes succeed and the third fails.
    std::optional<int> writeFailsAt;
    std::string message;
    std::size_t written;
    std::optional<std::uint64_t> movedTo;  // a seekable standard input, put back after the failing line
  };
  std::vector<std::string> emptyAtThree = passwords(9);
  emptyAtThree[2] = "";
  emptyAtThree[7] = "";
  std::vector<std::string> longAtThree = passwords(9);
  // 73 bytes is one more than bcrypt takes. The longer password after it fails with the same
  // message, so the count of entries written and the input position tell the two apart.
  longAtThree[2] = std::string(73, 'x');
  longAtThree[6] = std::string(80, 'x');
  const Case cases[] = {
      {"an empty line",
       {},
       emptyAtThree,
       true,
       std::nullopt,
       "Couldn't read password: line 3 is empty",
       2,
       std::nullopt},
      {"a password too long for bcrypt",
       {"-hash", "bcrypt", "-cost", "4"},
       longAtThree,
       false,
       std::nullopt,
       "Couldn't hash password: bcrypt: password length exceeds 72 bytes",
       2,
       std::nullopt},
      {"a line too long for bcrypt",
       {"-hash", "bcrypt", "-cost", "4"},
       longAtThree,
       true,
       std::nullopt,
       "Couldn't hash password: bcrypt: password length exceeds 72 bytes",
       2,
       2 * 11 + 73 + 1},
      {"a failing write",
       {},
       passwords(9),
       false,
       2,
       "Encode: write /dev/stdout: No space left on device",
       2,
       std::nullopt},
      {"a failing write of a line",
       {},
       passwords(9),
       true,
       2,
       "Encode: write /dev/stdout: No space left on device",
       2,
       3 * 11},
      {"a failing write before an empty line",
       {},
       emptyAtThree,
       true,
       1,
       "Encode: write /dev/stdout: No space left on device",
       1,
       2 * 11},
  };
  for (const Case& c : cases) {
    for (const std::string jobs : {"1", "3", "8"}) {
      SCOPED_TRACE(c.name + ", -jobs " + jobs);
      FakeSystem system;
      system.writeFailsAt = c.writeFailsAt;
      test::FakePasswordSource input;
      // Set in every case, so that an expected lack of a move comes from the driver and not from
      // an input that can't seek.
      input.seekable = true;
      std::vector<std::string> options = c.options;
      options.insert(options.end(), {"-jobs", jobs});
      EXPECT_EQ(runWith(system, withPasswords(options, c.passwords, c.fromStandardInput, input), input).status, 1);
      EXPECT_EQ(system.errors, "2026/01/02 03:04:05 " + c.message + "\n");
      // Lines after the failing one may already have been made when it fails; none of them may be
      // written.
      ASSERT_EQ(system.writes.size(), c.written);
      for (std::size_t i = 0; i < c.written; ++i) {
        // Only the cases without options produce PBKDF2 entries, the kind this helper checks.
        if (c.options.empty()) test::checkPbkdf2Entry(test::parseLine(system.writes[i]), c.passwords[i]);
      }
      // One job reads no line ahead, so it has none to put back.
      EXPECT_EQ(input.movedTo, jobs == "1" ? std::nullopt : c.movedTo);
    }
  }
}

TEST(DriverJobs, TheMemoryRefusalCountsEveryEntryMadeAtOnce) {
  // An entry with a salt of 3300000 bytes needs 23101216 bytes: two fit in
  // 64 MiB without the memory figure, three do not.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // empty: the run succeeds without the figure
  };
  const std::string refusal =
      "2026/01/02 03:04:05 Salt length 3300000 needs more memory than this machine has available (50000000 bytes)\n";
  // Two entries need 46202432 bytes, below the 67108864 at hand; three need 69303648, above both
  // that and the 50000000 reported. Three jobs for two passwords count as two, -jobs 0 counts
  // three processors, and -stdin counts all three jobs although only one line waits.
  const Case cases[] = {
      {{"-jobs", "2", "a", "b", "c"}, ""},      {{"-jobs", "3", "a", "b"}, ""},
      {{"-jobs", "3", "a", "b", "c"}, refusal}, {{"-jobs", "0", "a", "b", "c"}, refusal},
      {{"-jobs", "3", "-stdin"}, refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    FakeSystem system;
    system.memory = 50000000;
    test::FakePasswordSource input;
    input.lines = {"a"};
    std::vector<std::string> arguments = {"-salt", "3300000", "-iterations", "1"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Ran r = runWith(system, arguments, input);
    EXPECT_EQ(system.errors, c.message);
    EXPECT_EQ(r.status, c.message.empty() ? 0 : 1);
    // A run that fits in the memory at hand must not ask the system for its figure at all.
    EXPECT_EQ(system.memoryQueries, c.message.empty() ? 0 : 1);
    if (!c.message.empty()) {
      EXPECT_TRUE(system.writes.empty());
      EXPECT_EQ(input.linesRead, 0u);
    }
  }
}

}  // namespace
}  // namespace qpg
