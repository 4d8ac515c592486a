// The verifier's -file search over 16 MiB files of each shape, beside the
// scanner alone over the same bytes. Run by hand: see bench/README.md.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "group/client/entry_search.h"
#include "group/client/json_scan.h"

namespace {

constexpr std::size_t kSize = std::size_t{16} << 20;

// A 64-digit key of its own for each number.
std::string pbkdf2Entry(std::size_t number) {
  char key[65];
  std::snprintf(key, sizeof key, "%064zx", number);
  return std::string(R"({"username":"bob","password":{"type":"pbkdf2","hash":"sha-256","key":")") + key +
         R"(","salt":"0102030405060708","iterations":4096}})" + "\n";
}

// Client entries for the user, each the last member of the one around it.
std::string nestedEntries() {
  const std::string open = R"({"username":"bob","password":"p","x":)";
  const std::size_t depth = (kSize - 1) / (open.size() + 1);
  std::string text;
  text.reserve(kSize);
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += '0';
  text.append(depth, '}');
  return text;
}

// Client entries for the user, each inside the password object of the one
// around it.
std::string nestedInPasswords() {
  const std::string open = R"({"username":"bob","password":{"key":"k","x":)";
  const std::size_t depth = (kSize - 1) / (open.size() + 2);
  std::string text;
  text.reserve(kSize);
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += '0';
  for (std::size_t i = 0; i < depth; ++i) text += "}}";
  return text;
}

// Objects inside objects, none of them an entry.
std::string nestedObjects() {
  const std::string open = R"({"a":)";
  const std::size_t depth = (kSize - 1) / (open.size() + 1);
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += '0';
  text.append(depth, '}');
  return text;
}

// One line per entry, each for the user; differing: each with a key of its
// own, otherwise all the same.
std::string entryLines(bool differing) {
  std::string text;
  text.reserve(kSize + 256);
  for (std::size_t i = 0; text.size() + pbkdf2Entry(i).size() <= kSize; ++i) text += pbkdf2Entry(differing ? i : 0);
  return text;
}

// Lines of entries for other users, as in a big configuration.
std::string otherUsersEntries() {
  std::string text = entryLines(true);
  for (std::size_t at = text.find("\"bob\""); at != std::string::npos; at = text.find("\"bob\"", at)) {
    text.replace(at, 5, "\"eve\"");
  }
  return text;
}

void ScannerAlone(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    group::client::json::Scanner scanner(text, group::client::json::Scanner::Values::kSequence);
    group::client::json::Token token;
    std::size_t tokens = 0;
    while (scanner.next(token) && token.kind != group::client::json::TokenKind::kEnd) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void FindClientEntry(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(group::client::findClientEntry(text, "bob"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const std::string kNestedEntries = nestedEntries();
const std::string kNestedInPasswords = nestedInPasswords();
const std::string kNestedObjects = nestedObjects();
const std::string kDifferingEntries = entryLines(true);
const std::string kIdenticalEntries = entryLines(false);
const std::string kOtherUsersEntries = otherUsersEntries();

BENCHMARK_CAPTURE(ScannerAlone, nested_entries, kNestedEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindClientEntry, nested_entries, kNestedEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScannerAlone, nested_in_passwords, kNestedInPasswords)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindClientEntry, nested_in_passwords, kNestedInPasswords)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScannerAlone, nested_objects, kNestedObjects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindClientEntry, nested_objects, kNestedObjects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScannerAlone, differing_entries, kDifferingEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindClientEntry, differing_entries, kDifferingEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScannerAlone, identical_entries, kIdenticalEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindClientEntry, identical_entries, kIdenticalEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScannerAlone, other_users_entries, kOtherUsersEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindClientEntry, other_users_entries, kOtherUsersEntries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
