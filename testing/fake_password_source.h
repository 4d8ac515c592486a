// A PasswordSource for tests: a scripted password or failure, and the
// prompts it was asked with.
#pragma once

#include <string>
#include <vector>

#include "platform/password_input.h"

namespace fakes {

class FakePasswordSource : public platform::PasswordSource {
 public:
  std::string password;
  std::string failure;  // when not empty, reading fails with it
  std::vector<std::string> prompts;

  base::Result<base::Secret> readPassword(std::string_view prompt) override {
    prompts.emplace_back(prompt);
    if (!failure.empty()) return base::Error{failure};
    return base::secretFrom(password);
  }
};

}  // namespace fakes
