// The argument vector as the option parser reads it.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/secret.h"

namespace cli {

// Views of an argument vector: the program name, as the caller gave it or
// `fallbackName` when the system passed none at all, and the arguments after
// it. The views refer to the secrets, which must outlive them.
struct ArgumentViews {
  std::string_view program;
  std::vector<std::string_view> rest;
};

inline ArgumentViews viewArguments(std::span<const base::Secret> arguments, std::string_view fallbackName) {
  ArgumentViews views{arguments.empty() ? fallbackName : base::view(arguments[0]), {}};
  if (!arguments.empty()) {
    views.rest.reserve(arguments.size() - 1);
    for (const base::Secret& argument : arguments.subspan(1)) views.rest.push_back(base::view(argument));
  }
  return views;
}

}  // namespace cli
