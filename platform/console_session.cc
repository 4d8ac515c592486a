#include "platform/console_session.h"

#include <utility>

namespace platform {
namespace {

// Echo off at the console from its construction to end(), which its
// destructor calls on any way out.
class QuietConsole {
 public:
  explicit QuietConsole(Console& console) : console_(console), quieting_(console.quiet()) {}

  ~QuietConsole() { (void)end(); }

  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

  // Whether echo went off.
  const base::Status& quieting() const { return quieting_; }

  // Writes the prompt, and owes the line feed after the answer.
  base::Status prompt(std::string_view text) {
    base::Status written = console_.write(text);
    lineFeedOwed_ = written.ok();
    return written;
  }

  // One typed line, for the prompt just written.
  base::Result<base::Secret> answer() {
    base::Result<base::Secret> line = console_.readLine();
    writeLineFeed();
    return line;
  }

  // The line feed still owed, then the console as it was. A failure to put
  // it back is the outcome.
  base::Status end() {
    if (ended_) return restoring_;
    ended_ = true;
    writeLineFeed();
    if (quieting_.ok()) restoring_ = console_.restore();
    return restoring_;
  }

 private:
  void writeLineFeed() {
    if (!lineFeedOwed_) return;
    lineFeedOwed_ = false;
    (void)console_.write("\n");
  }

  Console& console_;
  base::Status quieting_;
  base::Status restoring_;
  bool lineFeedOwed_ = false;
  bool ended_ = false;
};

// What one session came to.
struct Attempt {
  base::Status status;
  bool askAgain;  // a signal or a stop cut it short and left the process running
};

// Asks the prompts from answers.size() on in one session, adding each
// answer to `answers`.
Attempt askInOneSession(Console& console, std::span<const std::string_view> prompts,
                        std::vector<base::Secret>& answers) {
  QuietConsole session(console);
  if (!session.quieting().ok()) return {session.quieting(), console.cutShort()};
  base::Status outcome;
  while (outcome.ok() && answers.size() < prompts.size()) {
    if (base::Status asked = session.prompt(prompts[answers.size()]); !asked.ok()) {
      outcome = asked;
      break;
    }
    base::Result<base::Secret> line = session.answer();
    if (!line.ok()) {
      outcome = line.error();
      break;
    }
    answers.push_back(std::move(line.value()));
    if (answers.back().empty()) break;
  }
  if (base::Status restored = session.end(); !restored.ok()) return {restored, false};
  // Unfinished and cut short: asked again.
  if (!outcome.ok() && console.cutShort()) return {{}, true};
  return {outcome, false};
}

}  // namespace

base::Result<std::vector<base::Secret>> readTypedAt(Console& console, std::span<const std::string_view> prompts) {
  std::vector<base::Secret> answers;
  for (;;) {
    const Attempt attempt = askInOneSession(console, prompts, answers);
    if (attempt.askAgain) continue;
    if (!attempt.status.ok()) return attempt.status.error();
    return answers;
  }
}

}  // namespace platform
