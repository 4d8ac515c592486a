// PBKDF2 (RFC 8018) with HMAC-SHA-256 as its pseudo-random function, below
// both commands: the generator derives keys with it, the verifier checks them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace crypto {

inline constexpr std::size_t kPbkdf2BlockLength = 32;

// The longest key PBKDF2 can derive: 2^32 - 1 blocks of 32 bytes.
inline constexpr std::int64_t kMaxPbkdf2KeyLength = std::int64_t{0xFFFFFFFF} * 32;

// The shortest key an entry may have: with a key of k bytes one password in
// 2^(8k) matches by chance, whatever the password.
inline constexpr std::int64_t kMinPbkdf2KeyLength = 16;

// Derives keyLength bytes and hands them to emit in order, one block at a
// time: 32 bytes each, the last cut to what remains, so that the whole key
// never has to exist at once. A count below 1 derives what a count of 1
// derives; a key length of 0 derives nothing. Every block, and all that
// went into it, is wiped once emit returns.
// REQUIRES: keyLength <= kMaxPbkdf2KeyLength
void pbkdf2HmacSha256(std::string_view password, std::span<const std::uint8_t> salt, std::int64_t iterations,
                      std::uint64_t keyLength, const std::function<void(std::span<const std::uint8_t>)>& emit);

}  // namespace crypto
