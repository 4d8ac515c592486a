// The two ways the PBKDF2 loop stores each new SHA-256 state as the next
// message block, in big-endian byte order, and the loop on nettle's HMAC
// functions that serves where the first loop cannot: open to the tests,
// which check each on every processor that runs them, and to the benchmark,
// which times them side by side. pbkdf2HmacSha256 chooses on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace crypto::pbkdf2_stores {

enum class Store {
  kPortable,  // vector shifts; a plain copy on a big-endian processor
  kSsse3,     // one byte shuffle (pshufb) for every 16 bytes; x86 only
};

// Whether this processor has SSSE3 in use: as glibc found it at start (which
// glibc.cpu.hwcaps=-SSSE3 in GLIBC_TUNABLES turns off), or asked of the
// processor where the C library does not say; false on every other
// architecture. pbkdf2HmacSha256 takes kSsse3 where it is true.
bool ssse3Available();

// Eight state words as 32 big-endian bytes.
void storeBigEndianPortable(const std::uint32_t* words, std::uint8_t* out);
#if defined(__x86_64__) || defined(__i386__)
// REQUIRES: ssse3Available()
void storeBigEndianSsse3(const std::uint32_t* words, std::uint8_t* out);
#endif

// Whether this build has the loop that keeps SHA-256 midstates, which
// relies on what nettle's sha256_ctx holds: configure checks it against
// the nettle found (cmake/nettle_midstate.cmake).
bool midstateLoopBuilt();

// pbkdf2HmacSha256 with the store given; where the midstate loop is not
// built, pbkdf2HmacSha256NettleHmac whatever the store.
// REQUIRES: store is kPortable, or ssse3Available()
void pbkdf2HmacSha256(Store store, std::string_view password, std::span<const std::uint8_t> salt,
                      std::int64_t iterations, std::uint64_t keyLength,
                      const std::function<void(std::span<const std::uint8_t>)>& emit);

// pbkdf2HmacSha256 on nettle's HMAC functions, one whole HMAC for each
// iteration: what every derivation runs where the midstate loop is not
// built.
void pbkdf2HmacSha256NettleHmac(std::string_view password, std::span<const std::uint8_t> salt, std::int64_t iterations,
                                std::uint64_t keyLength,
                                const std::function<void(std::span<const std::uint8_t>)>& emit);

}  // namespace crypto::pbkdf2_stores
