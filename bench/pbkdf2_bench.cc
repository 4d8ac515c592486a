// Time per PBKDF2 iteration of newPbkdf2Password and of Match on its entry,
// next to its floor (two SHA-256 compressions through nettle) and to
// nettle's own PBKDF2 and a plain HMAC loop. Run by hand: see bench/README.md.
#include <benchmark/benchmark.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>

#include <cstring>

#include "crypto/pbkdf2_stores.h"
#include "quorvel-password-generator/pbkdf2_entry.h"

namespace {

constexpr std::uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Reports the time of one PBKDF2 iteration (one HMAC) as ns_per_iteration.
void countIterations(benchmark::State& state, std::int64_t perRun) {
  state.counters["ns_per_iteration"] = benchmark::Counter(
      static_cast<double>(perRun), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void NewPbkdf2Password(benchmark::State& state) {
  const std::int64_t iterations = state.range(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(qpg::newPbkdf2Password("benchmark password", kSalt, iterations, 32));
  }
  countIterations(state, iterations);
}
BENCHMARK(NewPbkdf2Password)->Arg(4096)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Checking a password costs what making its entry costs.
void Pbkdf2Match(benchmark::State& state) {
  const std::int64_t iterations = state.range(0);
  const group::client::Password entry = qpg::newPbkdf2Password("benchmark password", kSalt, iterations, 32);
  for (auto _ : state) {
    benchmark::DoNotOptimize(entry.Match("benchmark password"));
  }
  countIterations(state, iterations);
}
BENCHMARK(Pbkdf2Match)->Arg(4096)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The derivation with each way of storing the state words as the next
// message, side by side; the program takes the SSSE3 one where it can.
void Pbkdf2Store(benchmark::State& state, crypto::pbkdf2_stores::Store store) {
  if (store == crypto::pbkdf2_stores::Store::kSsse3 && !crypto::pbkdf2_stores::ssse3Available()) {
    state.SkipWithError("this processor has no SSSE3");
    return;
  }
  constexpr std::int64_t kIterations = 4096;
  for (auto _ : state) {
    crypto::pbkdf2_stores::pbkdf2HmacSha256(store, "benchmark password", kSalt, kIterations, 32,
                                            [](std::span<const std::uint8_t> key) { benchmark::DoNotOptimize(key); });
  }
  countIterations(state, kIterations);
}
BENCHMARK_CAPTURE(Pbkdf2Store, portable, crypto::pbkdf2_stores::Store::kPortable)->Unit(benchmark::kMillisecond);
#if defined(__x86_64__) || defined(__i386__)
BENCHMARK_CAPTURE(Pbkdf2Store, ssse3, crypto::pbkdf2_stores::Store::kSsse3)->Unit(benchmark::kMillisecond);
#endif

// The floor: one SHA-256 compression per update of a whole block, the state
// of one feeding the next; an HMAC iteration needs two.
void Sha256CompressionFloor(benchmark::State& state) {
  constexpr std::int64_t kCompressions = 2 * 4096;
  std::uint8_t block[SHA256_BLOCK_SIZE] = {0x61};
  sha256_ctx ctx;
  sha256_init(&ctx);
  for (auto _ : state) {
    for (std::int64_t i = 0; i < kCompressions; ++i) sha256_update(&ctx, sizeof block, block);
    benchmark::DoNotOptimize(ctx.state);
  }
  countIterations(state, kCompressions / 2);
}
BENCHMARK(Sha256CompressionFloor)->Unit(benchmark::kMillisecond);

void NettlePbkdf2HmacSha256(benchmark::State& state) {
  constexpr unsigned kIterations = 4096;
  const std::uint8_t password[] = "benchmark password";
  std::uint8_t key[32];
  for (auto _ : state) {
    pbkdf2_hmac_sha256(sizeof password - 1, password, kIterations, sizeof kSalt, kSalt, sizeof key, key);
    benchmark::DoNotOptimize(key);
  }
  countIterations(state, kIterations);
}
BENCHMARK(NettlePbkdf2HmacSha256)->Unit(benchmark::kMillisecond);

// The textbook loop: a full HMAC of the previous U each iteration.
void PlainHmacLoop(benchmark::State& state) {
  constexpr int kIterations = 4096;
  const std::uint8_t password[] = "benchmark password";
  hmac_sha256_ctx hmac;
  hmac_sha256_set_key(&hmac, sizeof password - 1, password);
  std::uint8_t u[SHA256_DIGEST_SIZE] = {};
  std::uint8_t t[SHA256_DIGEST_SIZE] = {};
  for (auto _ : state) {
    for (int n = 0; n < kIterations; ++n) {
      hmac_sha256_update(&hmac, sizeof u, u);
      hmac_sha256_digest(&hmac, sizeof u, u);
      for (std::size_t i = 0; i < sizeof t; ++i) t[i] ^= u[i];
    }
    benchmark::DoNotOptimize(t);
  }
  countIterations(state, kIterations);
}
BENCHMARK(PlainHmacLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
