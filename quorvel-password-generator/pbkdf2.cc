#include "quorvel-password-generator/pbkdf2.h"

#include <nettle/sha2.h>

#include <bit>
#include <cstring>

#include "quorvel-password-generator/platform.h"

namespace qpg {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Two lowercase hex digits a byte, high four bits first, from out on.
void writeHex(std::span<const std::uint8_t> bytes, char* out) {
  for (const std::uint8_t byte : bytes) {
    *out++ = kHexDigits[byte >> 4];
    *out++ = kHexDigits[byte & 0xF];
  }
}

// Eight state words as 32 big-endian bytes. Two 16-byte stores rather than
// byte or word stores: the compression that reads the block next loads it
// 16 bytes at a time, and narrower stores would stall those loads.
void storeBigEndian(const std::uint32_t* words, std::uint8_t* out) {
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

// HMAC-SHA-256 keyed with the password, held as the SHA-256 states after
// the inner and the outer pad block (RFC 2104). Each HMAC of a 32-byte
// message then costs two compressions.
class KeyedSha256 {
 public:
  explicit KeyedSha256(std::string_view password) {
    std::uint8_t key[SHA256_BLOCK_SIZE] = {};
    if (password.size() > SHA256_BLOCK_SIZE) {
      sha256_ctx digest;
      sha256_init(&digest);
      sha256_update(&digest, password.size(), reinterpret_cast<const std::uint8_t*>(password.data()));
      sha256_digest(&digest, SHA256_DIGEST_SIZE, key);
      secureWipe(&digest, sizeof digest);
    } else {
      std::memcpy(key, password.data(), password.size());
    }
    std::uint8_t pad[SHA256_BLOCK_SIZE];
    for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = key[i] ^ 0x36;
    sha256_init(&inner_);
    sha256_update(&inner_, sizeof pad, pad);
    for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = key[i] ^ 0x5C;
    sha256_init(&outer_);
    sha256_update(&outer_, sizeof pad, pad);
    secureWipe(key, sizeof key);
    secureWipe(pad, sizeof pad);
  }

  ~KeyedSha256() {
    secureWipe(&inner_, sizeof inner_);
    secureWipe(&outer_, sizeof outer_);
  }

  KeyedSha256(const KeyedSha256&) = delete;
  KeyedSha256& operator=(const KeyedSha256&) = delete;

  // Block number `index` of the derived key: U1 is the HMAC of the salt and
  // the block index, each further U the HMAC of the one before, and the
  // block is all of them XORed together.
  void deriveBlock(std::span<const std::uint8_t> salt, std::uint32_t index, std::int64_t iterations,
                   std::uint8_t out[SHA256_DIGEST_SIZE]) const {
    // The message of every later HMAC, inner and outer alike, is a 32-byte
    // digest after a 64-byte pad block: one block with fixed padding.
    std::uint8_t block[SHA256_BLOCK_SIZE] = {};
    block[SHA256_DIGEST_SIZE] = 0x80;
    block[SHA256_BLOCK_SIZE - 2] = (8 * (SHA256_BLOCK_SIZE + SHA256_DIGEST_SIZE)) >> 8;  // 768 bits

    sha256_ctx ctx = inner_;
    const std::uint8_t counter[4] = {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
                                     static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    sha256_update(&ctx, salt.size(), salt.data());
    sha256_update(&ctx, sizeof counter, counter);
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, block);
    ctx = outer_;
    sha256_update(&ctx, SHA256_DIGEST_SIZE, block);
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, block);

    std::uint32_t sum[_SHA256_DIGEST_LENGTH];
    for (int i = 0; i < _SHA256_DIGEST_LENGTH; ++i) {
      std::uint32_t word;
      std::memcpy(&word, block + 4 * i, sizeof word);
      sum[i] = std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
    }

    // The state after one update of a whole block is the digest itself, so
    // the loop reads it from ctx.state without any final padding step.
    ctx.index = 0;
    for (std::int64_t n = 1; n < iterations; ++n) {
      std::memcpy(ctx.state, inner_.state, sizeof ctx.state);
      sha256_update(&ctx, SHA256_BLOCK_SIZE, block);
      storeBigEndian(ctx.state, block);
      std::memcpy(ctx.state, outer_.state, sizeof ctx.state);
      sha256_update(&ctx, SHA256_BLOCK_SIZE, block);
      storeBigEndian(ctx.state, block);
      for (int i = 0; i < _SHA256_DIGEST_LENGTH; ++i) sum[i] ^= ctx.state[i];
    }

    storeBigEndian(sum, out);
    secureWipe(sum, sizeof sum);
    secureWipe(block, sizeof block);
    secureWipe(&ctx, sizeof ctx);
  }

 private:
  sha256_ctx inner_;
  sha256_ctx outer_;
};

}  // namespace

group::client::Password newPbkdf2Password(std::string_view password, std::span<const std::uint8_t> salt,
                                          std::int64_t iterations, std::int64_t keyLength) {
  group::client::Password entry;
  entry.Type = "pbkdf2";
  entry.Hash = "sha-256";
  entry.Key.resize(2 * static_cast<std::size_t>(keyLength));
  entry.Salt.resize(2 * salt.size());
  writeHex(salt, entry.Salt.data());
  entry.Iterations = iterations;

  // Each block goes straight into the key text; the key bytes themselves
  // exist one block at a time and are wiped.
  const KeyedSha256 prf(password);
  std::uint8_t block[SHA256_DIGEST_SIZE];
  const auto length = static_cast<std::size_t>(keyLength);
  for (std::size_t done = 0, index = 1; done < length; done += SHA256_DIGEST_SIZE, ++index) {
    prf.deriveBlock(salt, static_cast<std::uint32_t>(index), iterations, block);
    const std::size_t take = std::min<std::size_t>(SHA256_DIGEST_SIZE, length - done);
    writeHex({block, take}, entry.Key.data() + 2 * done);
  }
  secureWipe(block, sizeof block);
  return entry;
}

}  // namespace qpg
