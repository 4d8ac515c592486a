// A Windows console's reads for tests: scripted reads played in turn, then
// reads that give nothing, and every call logged.
#pragma once

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/console_line.h"

namespace test {

// What one read of the fake console does.
struct ConsoleReadPlayed {
  enum Kind { kUnits, kAborted, kFailing, kThrowing, kCutShort };
  std::u16string units;  // handed over in pieces as large as the buffer
  Kind kind = kUnits;
};

inline constexpr std::string_view kConsoleReadFailure = "ReadConsoleW CONIN$: The handle is invalid.";

struct FakeConsoleInput : platform::ConsoleInput {
  std::vector<ConsoleReadPlayed> reads;
  std::size_t next = 0;
  std::vector<std::string> calls;

  void awaitControlHandler() override { calls.push_back("await"); }

  // kCutShort is the session's, not the line's: it reads as kUnits here.
  base::Result<platform::ConsoleRead> read(std::span<char16_t> buffer) override {
    calls.push_back("read");
    if (next == reads.size()) return platform::ConsoleRead{};
    ConsoleReadPlayed& read = reads[next];
    switch (read.kind) {
      case ConsoleReadPlayed::kAborted: ++next; return platform::ConsoleRead{0, true};
      case ConsoleReadPlayed::kFailing: ++next; return base::Error{std::string(kConsoleReadFailure)};
      case ConsoleReadPlayed::kThrowing: ++next; throw std::bad_alloc();
      case ConsoleReadPlayed::kCutShort:
      case ConsoleReadPlayed::kUnits: break;
    }
    const std::size_t count = std::min(buffer.size(), read.units.size());
    std::copy_n(read.units.begin(), count, buffer.begin());
    read.units.erase(0, count);
    if (read.units.empty()) ++next;
    return platform::ConsoleRead{count, false};
  }
};

}  // namespace test
