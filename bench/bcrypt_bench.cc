// Time per bcrypt hash of newBcryptPassword and of Match on its entry at
// costs 10 and 12, next to libxcrypt's crypt_rn with a "$2b$" setting. Run
// by hand: see bench/README.md.
#include <benchmark/benchmark.h>
#include <crypt.h>

#include <string>

#include "quorvel-password-generator/bcrypt_entry.h"

namespace {

// Salt bytes without a system call, so that only the hashing is timed.
class CountingRandom : public platform::RandomSource {
 public:
  base::Result<std::size_t> readRandom(std::span<std::uint8_t> buffer) override {
    for (std::uint8_t& byte : buffer) byte = next_++;
    return buffer.size();
  }

 private:
  std::uint8_t next_ = 0;
};

void NewBcryptPassword(benchmark::State& state) {
  CountingRandom random;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qpg::newBcryptPassword("benchmark password", state.range(0), random));
  }
}
BENCHMARK(NewBcryptPassword)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);

// Checking a password costs what making its entry costs.
void BcryptMatch(benchmark::State& state) {
  CountingRandom random;
  const base::Result<group::client::Password> entry =
      qpg::newBcryptPassword("benchmark password", state.range(0), random);
  if (!entry.ok()) {
    state.SkipWithError(entry.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(entry.value().Match("benchmark password"));
  }
}
BENCHMARK(BcryptMatch)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);

void LibxcryptCryptRn(benchmark::State& state) {
  const std::string setting = "$2b$" + std::to_string(state.range(0)) + "$abcdefghijklmnopqrstuu";
  crypt_data data{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypt_rn("benchmark password", setting.c_str(), &data, sizeof data));
  }
}
BENCHMARK(LibxcryptCryptRn)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
