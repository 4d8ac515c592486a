// A PasswordSource for tests: a scripted password or failure, and the
// prompts it was asked with; for the generator's -stdin, scripted answers
// at a terminal or lines of standard input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/password_input.h"

namespace test {

class FakePasswordSource : public platform::PasswordSource {
 public:
  // The verifier's readPassword.
  std::string password;
  std::string failure;  // when not empty, reading fails with it
  std::vector<std::string> prompts;

  // -stdin at a terminal: the answers in turn, one to each prompt asked,
  // then the end of the terminal's input.
  bool terminal = false;
  std::vector<std::string> answers;
  std::size_t sessions = 0;  // every call of readTyped
  // -stdin otherwise: the lines in turn, then the end of the input, or a
  // failure at the line with this index (from 0).
  std::vector<std::string> lines;
  std::optional<std::size_t> lineFailsAt;
  std::string lineFailure = "read /dev/stdin: Input/output error";
  std::size_t linesRead = 0;  // every call of readLine
  // A file that can seek: each line takes its bytes and a line feed, and
  // moveInputTo is recorded.
  bool seekable = false;
  std::optional<std::uint64_t> movedTo;

  base::Result<base::Secret> readPassword(std::string_view prompt) override {
    prompts.emplace_back(prompt);
    if (!failure.empty()) return base::Error{failure};
    return base::secretFrom(password);
  }

  base::Result<bool> atTerminal() override { return terminal; }

  base::Result<std::vector<base::Secret>> readTyped(std::span<const std::string_view> asked) override {
    ++sessions;
    std::vector<base::Secret> typed;
    for (const std::string_view prompt : asked) {
      const std::size_t next = prompts.size();
      prompts.emplace_back(prompt);
      if (next >= answers.size()) return base::Error{std::string(platform::kEndOfTypedInput)};
      typed.push_back(base::secretFrom(answers[next]));
      if (typed.back().empty()) break;
    }
    return typed;
  }

  std::optional<std::uint64_t> inputPosition() override {
    if (!seekable) return std::nullopt;
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < std::min(linesRead, lines.size()); ++i) position += lines[i].size() + 1;
    return position;
  }
  void moveInputTo(std::uint64_t position) override { movedTo = position; }

  base::Result<std::optional<base::Secret>> readLine() override {
    const std::size_t next = linesRead++;
    if (lineFailsAt && next == *lineFailsAt) return base::Error{lineFailure};
    if (next >= lines.size()) return std::optional<base::Secret>();
    return std::optional<base::Secret>(base::secretFrom(lines[next]));
  }
};

}  // namespace test
