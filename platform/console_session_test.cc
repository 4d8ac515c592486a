// The typed-password session of both systems, through a fake console that
// plays the reads and logs every call.
#include "platform/console_session.h"

#include <gtest/gtest.h>

#include <array>
#include <new>
#include <string>
#include <vector>

#include "platform/password_input.h"
#include "testing/fake_console_input.h"

namespace platform {
namespace {

using Read = test::ConsoleReadPlayed;
const Read kAborted{u"", Read::kAborted};
const Read kFailing{u"", Read::kFailing};
const Read kThrowing{u"", Read::kThrowing};
// A signal or a stop cut the read short and left the process running, as
// a POSIX terminal's can.
const Read kCutShort{u"", Read::kCutShort};

constexpr std::string_view kReadFailure = test::kConsoleReadFailure;
const base::Error kModeFailure{"SetConsoleMode CONIN$: The handle is invalid."};
const base::Error kWriteFailure{"write /dev/tty: Input/output error"};

// A console that plays the reads in turn, then reads nothing, and logs
// every call; its lines are read by the Windows console's rule.
struct FakeConsole final : Console, test::FakeConsoleInput {
  int quietsCutShort = 0;  // the first quiets fail, cut short (a stop in the background)
  base::Status quieting;
  base::Status restoring;
  base::Status prompting;           // what writing a prompt gives
  bool signalledAtRestore = false;  // a signal held off acts in restore()
  bool cut = false;                 // since the last quiet()

  base::Status quiet() override {
    calls.push_back("quiet");
    cut = quietsCutShort > 0;
    if (quietsCutShort-- > 0) return base::Error{"cut short"};
    return quieting;
  }
  base::Status restore() override {
    calls.push_back("restore");
    cut = cut || signalledAtRestore;
    return restoring;
  }
  base::Status write(std::string_view text) override {
    calls.push_back("write " + std::string(text));
    return text == "\n" ? base::Status() : prompting;
  }
  base::Result<base::Secret> readLine() override {
    if (next < reads.size() && reads[next].kind == Read::kCutShort) {
      calls.push_back("read");
      ++next;
      cut = true;
      return base::Error{"cut short"};
    }
    return readConsoleLine(*this);
  }
  bool cutShort() override { return cut; }
};

constexpr std::array<std::string_view, 2> kPrompts = {"Password: ", "Retype password: "};

// Plain strings, which EXPECT_EQ can compare with the expected answers and print.
std::vector<std::string> texts(const std::vector<base::Secret>& answers) {
  std::vector<std::string> all;
  for (const base::Secret& answer : answers) all.emplace_back(base::view(answer));
  return all;
}

TEST(TypedAtAConsole, OneSessionPutsTheConsoleBackOnEveryWayOut) {
  struct Case {
    std::vector<Read> reads = {};
    int quietsCutShort = 0;
    base::Status quieting = {};
    base::Status restoring = {};
    base::Status prompting = {};
    bool signalledAtRestore = false;
    std::vector<std::string> answers = {};  // when no error
    std::string error = {};
    std::vector<std::string> calls;
  };
  const std::vector<std::string> bothAsked = {
      "quiet", "write Password: ", "read", "write \n", "write Retype password: ", "read", "write \n", "restore"};
  const std::vector<std::string> firstAsked = {"quiet", "write Password: ", "read", "write \n", "restore"};
  const Case cases[] = {
      {.reads = {{u"pw\r\n"}, {u"px\r\n"}}, .answers = {"pw", "px"}, .calls = bothAsked},
      // An empty answer ends the session.
      {.reads = {{u"\r\n"}}, .answers = {""}, .calls = firstAsked},
      {.reads = {kAborted, {u"pw\r\n"}, {u"pw\r\n"}},
       .answers = {"pw", "pw"},
       .calls = {"quiet", "write Password: ", "read", "await", "read", "write \n", "write Retype password: ", "read",
                 "write \n", "restore"}},
      {.reads = {kFailing}, .error = std::string(kReadFailure), .calls = firstAsked},
      {.reads = {{u"pw\r\n"}, {u"\x1a\r\n"}}, .error = std::string(kEndOfTypedInput), .calls = bothAsked},
      // Echo did not go off: nothing to put back.
      {.quieting = kModeFailure, .error = kModeFailure.message, .calls = {"quiet"}},
      // A console not put back is the outcome, whatever the answers.
      {.reads = {{u"pw\r\n"}, {u"pw\r\n"}},
       .restoring = kModeFailure,
       .error = kModeFailure.message,
       .calls = bothAsked},
      {.reads = {kFailing}, .restoring = kModeFailure, .error = kModeFailure.message, .calls = firstAsked},
      // A stop at the second prompt: asked again from there, the first
      // answer kept.
      {.reads = {{u"pw\r\n"}, kCutShort, {u"px\r\n"}},
       .answers = {"pw", "px"},
       .calls = {"quiet", "write Password: ", "read", "write \n", "write Retype password: ", "read", "write \n",
                 "restore", "quiet", "write Retype password: ", "read", "write \n", "restore"}},
      {.reads = {kCutShort, {u"pw\r\n"}, {u"px\r\n"}},
       .answers = {"pw", "px"},
       .calls = {"quiet", "write Password: ", "read", "write \n", "restore", "quiet", "write Password: ", "read",
                 "write \n", "write Retype password: ", "read", "write \n", "restore"}},
      // Stopped before echo went off, as a job in the background is.
      {.reads = {{u"pw\r\n"}, {u"px\r\n"}},
       .quietsCutShort = 1,
       .answers = {"pw", "px"},
       .calls = {"quiet", "quiet", "write Password: ", "read", "write \n", "write Retype password: ", "read",
                 "write \n", "restore"}},
      // A signal that acts once the session has all its answers asks nothing again.
      {.reads = {{u"pw\r\n"}, {u"px\r\n"}}, .signalledAtRestore = true, .answers = {"pw", "px"}, .calls = bothAsked},
      // Cut short, but not put back: no second session.
      {.reads = {kCutShort}, .restoring = kModeFailure, .error = kModeFailure.message, .calls = firstAsked},
      // A prompt that cannot be written: no answer waited for, no line feed owed.
      {.prompting = kWriteFailure, .error = kWriteFailure.message, .calls = {"quiet", "write Password: ", "restore"}},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    console.reads = c.reads;
    console.quietsCutShort = c.quietsCutShort;
    console.quieting = c.quieting;
    console.restoring = c.restoring;
    console.prompting = c.prompting;
    console.signalledAtRestore = c.signalledAtRestore;
    const base::Result<std::vector<base::Secret>> typed = readTypedAt(console, kPrompts);
    const std::string row = testing::PrintToString(c.calls) + " " + c.error;
    if (c.error.empty()) {
      ASSERT_TRUE(typed.ok()) << row << ": " << typed.error().message;
      EXPECT_EQ(texts(typed.value()), c.answers) << row;
    } else {
      ASSERT_FALSE(typed.ok()) << row;
      EXPECT_EQ(typed.error().message, c.error) << row;
    }
    EXPECT_EQ(console.calls, c.calls) << row;
  }
}

TEST(TypedAtAConsole, AnExceptionDuringTheReadPutsTheConsoleBack) {
  FakeConsole console;
  // The throw comes at the second prompt, when its line feed is still owed and answer() cannot
  // write it. The destructor of QuietConsole calls end(), which writes it and then restores, hence
  // the same log as for two good answers.
  console.reads = {{u"pw\r\n"}, kThrowing};
  EXPECT_THROW((void)readTypedAt(console, kPrompts), std::bad_alloc);
  EXPECT_EQ(console.calls, (std::vector<std::string>{"quiet", "write Password: ", "read", "write \n",
                                                     "write Retype password: ", "read", "write \n", "restore"}));
}

}  // namespace
}  // namespace platform
