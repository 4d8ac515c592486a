#include "crypto/pbkdf2.h"

#include <nettle/hmac.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/secret.h"
#include "crypto/pbkdf2_stores.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
// glibc 2.33 and later read the processor's features before main and
// answer from what they read; older ones and other C libraries leave one
// CPUID of our own. Not __builtin_cpu_supports: it links libgcc's
// constructor, which runs a dozen CPUIDs on every start (each one traps on
// a virtual machine), whether or not anything is hashed.
#if __has_include(<sys/platform/x86.h>)
// The header returns C's _Bool, which clang's <stdbool.h> gives C++ only
// with GNU extensions on (g++'s always does).
#include <stdbool.h>
#ifndef _Bool
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif
#ifndef CPU_FEATURE_ACTIVE
#include <cpuid.h>
#endif
#endif

namespace crypto {
namespace pbkdf2_stores {

bool ssse3Available() {
#if defined(__x86_64__) || defined(__i386__)
#ifdef CPU_FEATURE_ACTIVE
  return CPU_FEATURE_ACTIVE(SSSE3);
#else
  // CPUID leaf 1 names SSSE3 in bit 9 of ECX.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
#endif
#else
  return false;
#endif
}

// Two 16-byte stores rather than byte or word stores: the compression that
// reads the block next loads it 16 bytes at a time, and narrower stores
// would stall those loads.
void storeBigEndianPortable(const std::uint32_t* words, std::uint8_t* out) {
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  for (int half = 0; half < 2; ++half) {
    Lanes v;
    std::memcpy(&v, words + 4 * half, sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
      v = (v << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
    }
    std::memcpy(out + 16 * half, &v, sizeof v);
  }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void storeBigEndianSsse3(const std::uint32_t* words, std::uint8_t* out) {
  // Byte i of each 16 comes from byte kSwap[i]: the four bytes of every
  // word reversed.
  const __m128i kSwap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  for (int half = 0; half < 2; ++half) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * half), _mm_shuffle_epi8(v, kSwap));
  }
}
#endif

bool midstateLoopBuilt() {
#ifdef QPG_NETTLE_MIDSTATE
  return true;
#else
  return false;
#endif
}

// The textbook loop on nettle's HMAC functions; not nettle's own
// pbkdf2_hmac_sha256, which takes the count as an unsigned.
void pbkdf2HmacSha256NettleHmac(std::string_view password, std::span<const std::uint8_t> salt, std::int64_t iterations,
                                std::uint64_t keyLength,
                                const std::function<void(std::span<const std::uint8_t>)>& emit) {
  // Last to go: nettle's frames held the pad blocks and the U values.
  const base::StackWipe stackWipe;
  static const std::uint8_t kNoBytes[1] = {};
  base::Wiped<hmac_sha256_ctx> keyed;
  hmac_sha256_set_key(&*keyed, password.size(),
                      password.empty() ? kNoBytes : reinterpret_cast<const std::uint8_t*>(password.data()));
  base::Wiped<std::uint8_t[SHA256_DIGEST_SIZE]> u;
  base::Wiped<std::uint8_t[kPbkdf2BlockLength]> block;
  for (std::uint64_t done = 0, index = 1; done < keyLength; done += kPbkdf2BlockLength, ++index) {
    const std::uint8_t counter[4] = {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
                                     static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    hmac_sha256_update(&*keyed, salt.size(), salt.data());
    hmac_sha256_update(&*keyed, sizeof counter, counter);
    // Each digest leaves the context keyed for the next message.
    hmac_sha256_digest(&*keyed, SHA256_DIGEST_SIZE, *u);
    std::memcpy(*block, *u, SHA256_DIGEST_SIZE);
    for (std::int64_t n = 1; n < iterations; ++n) {
      hmac_sha256_update(&*keyed, SHA256_DIGEST_SIZE, *u);
      hmac_sha256_digest(&*keyed, SHA256_DIGEST_SIZE, *u);
      for (std::size_t i = 0; i < SHA256_DIGEST_SIZE; ++i) (*block)[i] ^= (*u)[i];
    }
    emit({*block, static_cast<std::size_t>(std::min<std::uint64_t>(kPbkdf2BlockLength, keyLength - done))});
  }
}

}  // namespace pbkdf2_stores

#ifdef QPG_NETTLE_MIDSTATE
namespace {

// Why not nettle's pbkdf2_hmac_sha256: it takes the count as an unsigned,
// where ours is the full signed 64-bit value, and each HMAC it runs pads
// and finishes both hashes afresh. The loop below keeps the two keyed
// states and a block whose padding is fixed, so each U costs exactly two
// compressions and nothing else.
//
// What this relies on, true of the sha256_ctx of nettle 3.x (3.7 to 3.10
// at least), and checked against the nettle found when the build is
// configured (cmake/nettle_midstate_check.cc): state holds the eight
// 32-bit words of the running hash (_SHA256_DIGEST_LENGTH of them) and
// index counts the buffered bytes; and sha256_update of a whole block,
// with nothing buffered, compresses that block straight into state.
// Nothing here reads count or the buffer.
static_assert(sizeof(sha256_ctx::state) == _SHA256_DIGEST_LENGTH * sizeof(std::uint32_t));

// HMAC-SHA-256 keyed with the password, held as the SHA-256 states after
// the inner and the outer pad block (RFC 2104). Each HMAC of a 32-byte
// message then costs two compressions.
class KeyedSha256 {
 public:
  explicit KeyedSha256(std::string_view password) {
    base::Wiped<std::uint8_t[SHA256_BLOCK_SIZE]> key;
    if (password.size() > SHA256_BLOCK_SIZE) {
      base::Wiped<sha256_ctx> digest;
      sha256_init(&*digest);
      sha256_update(&*digest, password.size(), reinterpret_cast<const std::uint8_t*>(password.data()));
      sha256_digest(&*digest, SHA256_DIGEST_SIZE, *key);
    } else if (!password.empty()) {  // an empty secret has no data at all
      std::memcpy(*key, password.data(), password.size());
    }
    base::Wiped<std::uint8_t[SHA256_BLOCK_SIZE]> pad;
    for (std::size_t i = 0; i < SHA256_BLOCK_SIZE; ++i) (*pad)[i] = (*key)[i] ^ 0x36;
    sha256_init(&*inner_);
    sha256_update(&*inner_, SHA256_BLOCK_SIZE, *pad);
    for (std::size_t i = 0; i < SHA256_BLOCK_SIZE; ++i) (*pad)[i] = (*key)[i] ^ 0x5C;
    sha256_init(&*outer_);
    sha256_update(&*outer_, SHA256_BLOCK_SIZE, *pad);
  }

  KeyedSha256(const KeyedSha256&) = delete;
  KeyedSha256& operator=(const KeyedSha256&) = delete;

  // Block number `index` of the derived key: U1 is the HMAC of the salt and
  // the block index, each further U the HMAC of the one before, and the
  // block is all of them XORed together. kStore writes each new state as
  // the next message. Written once and inlined whole into one function per
  // store below: each store is then inlined into its own loop, and each loop
  // still knows the sum for a local of its own, which it XORs 16 bytes at a
  // time (a loop apart, given pointers, XORs word by word, and loses more
  // than the SSSE3 store gains).
  template <void (*kStore)(const std::uint32_t*, std::uint8_t*)>
  [[gnu::always_inline]] inline void deriveBlock(std::span<const std::uint8_t> salt, std::uint32_t index,
                                                 std::int64_t iterations, std::uint8_t out[SHA256_DIGEST_SIZE]) const {
    // The message of every later HMAC, inner and outer alike, is a 32-byte
    // digest after a 64-byte pad block: one block with fixed padding.
    base::Wiped<std::uint8_t[SHA256_BLOCK_SIZE]> message;
    std::uint8_t* const block = *message;
    block[SHA256_DIGEST_SIZE] = 0x80;
    block[SHA256_BLOCK_SIZE - 2] = (8 * (SHA256_BLOCK_SIZE + SHA256_DIGEST_SIZE)) >> 8;  // 768 bits

    base::Wiped<sha256_ctx> state(*inner_);
    sha256_ctx& ctx = *state;
    const std::uint8_t counter[4] = {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
                                     static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    sha256_update(&ctx, salt.size(), salt.data());
    sha256_update(&ctx, sizeof counter, counter);
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, block);
    ctx = *outer_;
    sha256_update(&ctx, SHA256_DIGEST_SIZE, block);
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, block);

    base::Wiped<std::uint32_t[_SHA256_DIGEST_LENGTH]> xored;
    std::uint32_t* const sum = *xored;
    for (int i = 0; i < _SHA256_DIGEST_LENGTH; ++i) {
      std::uint32_t word;
      std::memcpy(&word, block + 4 * i, sizeof word);
      sum[i] = std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
    }

    // The state after one update of a whole block is the digest itself, so
    // the loop reads it from ctx.state without any final padding step.
    ctx.index = 0;
    for (std::int64_t n = 1; n < iterations; ++n) {
      std::memcpy(ctx.state, inner_->state, sizeof ctx.state);
      sha256_update(&ctx, SHA256_BLOCK_SIZE, block);
      kStore(ctx.state, block);
      std::memcpy(ctx.state, outer_->state, sizeof ctx.state);
      sha256_update(&ctx, SHA256_BLOCK_SIZE, block);
      kStore(ctx.state, block);
      for (int i = 0; i < _SHA256_DIGEST_LENGTH; ++i) sum[i] ^= ctx.state[i];
    }

    pbkdf2_stores::storeBigEndianPortable(sum, out);
  }

 private:
  base::Wiped<sha256_ctx> inner_;
  base::Wiped<sha256_ctx> outer_;
};

void derivePortable(const KeyedSha256& prf, std::span<const std::uint8_t> salt, std::uint32_t index,
                    std::int64_t iterations, std::uint8_t out[SHA256_DIGEST_SIZE]) {
  prf.deriveBlock<pbkdf2_stores::storeBigEndianPortable>(salt, index, iterations, out);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void deriveSsse3(const KeyedSha256& prf, std::span<const std::uint8_t> salt,
                                                  std::uint32_t index, std::int64_t iterations,
                                                  std::uint8_t out[SHA256_DIGEST_SIZE]) {
  prf.deriveBlock<pbkdf2_stores::storeBigEndianSsse3>(salt, index, iterations, out);
}
#endif

}  // namespace
#endif

namespace pbkdf2_stores {

void pbkdf2HmacSha256([[maybe_unused]] Store store, std::string_view password, std::span<const std::uint8_t> salt,
                      std::int64_t iterations, std::uint64_t keyLength,
                      const std::function<void(std::span<const std::uint8_t>)>& emit) {
#ifndef QPG_NETTLE_MIDSTATE
  pbkdf2HmacSha256NettleHmac(password, salt, iterations, keyLength, emit);
#else
  // Last to go: nettle's frames held the pad blocks and the U values.
  const base::StackWipe stackWipe;
  const KeyedSha256 prf(password);
  base::Wiped<std::uint8_t[kPbkdf2BlockLength]> block;
  for (std::uint64_t done = 0, index = 1; done < keyLength; done += kPbkdf2BlockLength, ++index) {
#if defined(__x86_64__) || defined(__i386__)
    const auto derive = store == Store::kSsse3 ? deriveSsse3 : derivePortable;
#else
    const auto derive = derivePortable;
#endif
    derive(prf, salt, static_cast<std::uint32_t>(index), iterations, *block);
    emit({*block, static_cast<std::size_t>(std::min<std::uint64_t>(kPbkdf2BlockLength, keyLength - done))});
  }
#endif
}

}  // namespace pbkdf2_stores

void pbkdf2HmacSha256(std::string_view password, std::span<const std::uint8_t> salt, std::int64_t iterations,
                      std::uint64_t keyLength, const std::function<void(std::span<const std::uint8_t>)>& emit) {
#ifdef QPG_NETTLE_MIDSTATE
  // Every processor with SHA extensions, which nettle uses where it finds
  // them, has SSSE3 too.
  static const pbkdf2_stores::Store kStore =
      pbkdf2_stores::ssse3Available() ? pbkdf2_stores::Store::kSsse3 : pbkdf2_stores::Store::kPortable;
  pbkdf2_stores::pbkdf2HmacSha256(kStore, password, salt, iterations, keyLength, emit);
#else
  pbkdf2_stores::pbkdf2HmacSha256NettleHmac(password, salt, iterations, keyLength, emit);
#endif
}

}  // namespace crypto
