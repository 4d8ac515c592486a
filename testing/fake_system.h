// A System for tests: scripted random bytes, recorded output, a fixed clock
// and a set amount of available memory.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace test {

class FakeSystem : public platform::System {
 public:
  // Random bytes count up from 0 across calls, at most `randomChunk` a call.
  std::size_t randomChunk = SIZE_MAX;
  // When set, the call with this number (from 0) and every later one fail.
  std::optional<int> randomFailsAt;
  std::string randomError = "entropy exhausted";
  // When set, the source cannot be had at all: checkRandomSource and every
  // draw fail with randomError.
  bool randomMissing = false;
  // When set, the write with this number (from 0) fails.
  std::optional<int> writeFailsAt;
  std::string writeFailure = "write /dev/stdout: No space left on device";
  // What inputIsOutput() answers.
  bool sameFile = false;

  int randomCalls = 0;
  std::vector<std::string> writes;  // each successful write to standard output
  std::string errors;               // everything written to standard error
  std::optional<std::size_t> scrubbedFrom;
  bool wroteBeforeScrub = false;  // whether anything was written before scrubArguments
  platform::LocalTime time{2026, 1, 2, 3, 4, 5};
  std::uint64_t memory = std::uint64_t{16} << 30;  // what availableMemory() answers
  int memoryQueries = 0;                           // how often availableMemory() was called

  std::string output() const {
    std::string all;
    for (const std::string& write : writes) all += write;
    return all;
  }

  base::Status checkRandomSource() override {
    if (randomMissing) return base::Error{randomError};
    return {};
  }

  base::Result<std::size_t> readRandom(std::span<std::uint8_t> buffer) override {
    if (randomMissing || (randomFailsAt && randomCalls >= *randomFailsAt)) {
      ++randomCalls;
      return base::Error{randomError};
    }
    ++randomCalls;
    const std::size_t count = std::min(buffer.size(), randomChunk);
    for (std::size_t i = 0; i < count; ++i) buffer[i] = next_++;
    return count;
  }

  base::Status writeOutput(std::string_view bytes) override {
    if (writeFailsAt && static_cast<int>(writes.size()) == *writeFailsAt) return base::Error{writeFailure};
    writes.emplace_back(bytes);
    return {};
  }

  bool inputIsOutput() override { return sameFile; }
  void writeError(std::string_view bytes) override { errors += bytes; }
  platform::LocalTime localTime() override { return time; }
  std::uint64_t availableMemory() override {
    ++memoryQueries;
    return memory;
  }
  void scrubArguments(std::size_t first) override {
    scrubbedFrom = first;
    wroteBeforeScrub = !writes.empty() || !errors.empty();
  }
  std::size_t processors = 3;  // what processorCount() answers
  std::size_t processorCount() override { return processors; }

  // The files that readFile finds, by path, and the terminals; any other
  // path fails to open.
  std::map<std::string, std::string> files;
  std::set<std::string> terminals;
  std::string standardInput = "/proc/self/fd/0";  // the path that isStandardInput knows
  base::Result<platform::FileText> readFile(std::string_view path, std::size_t maxBytes) override {
    if (terminals.count(std::string(path)) != 0) return platform::FileText(platform::Terminal{});
    const auto file = files.find(std::string(path));
    if (file == files.end()) return base::Error{"open " + std::string(path) + ": No such file or directory"};
    if (file->second.size() > maxBytes) return platform::fileTooLarge(path, maxBytes);
    return platform::FileText(base::secretFrom(file->second));
  }
  bool isStandardInput(std::string_view path) override { return path == standardInput; }

 private:
  std::uint8_t next_ = 0;
};

}  // namespace test
