/*
 * Checks the PBKDF2 loops, and the word stores beneath them, against fixed bytes and known
 * answers. storesHere lists the stores this processor can run; the tests that walk the list either
 * call a store alone or run a whole derivation with it through derive. The loop on nettle's HMAC
 * functions is called by name, so it is checked even in builds where pbkdf2HmacSha256 takes the
 * midstate loop. The last two tests compare what the library reports of its build and its
 * processor with what the macro and CPUID say here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex.h"
#include "crypto/pbkdf2_stores.h"
#include "testing/build_facts.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace crypto::pbkdf2_stores {
namespace {

// Every store this processor runs, by name.
struct NamedStore {
  const char* name;
  Store store;
  // The same store as the enumerator names, but callable alone; pbkdf2HmacSha256 takes only the
  // enumerator.
  void (*function)(const std::uint32_t*, std::uint8_t*);
};

std::vector<NamedStore> storesHere() {
  std::vector<NamedStore> stores = {{"portable", Store::kPortable, storeBigEndianPortable}};
#if defined(__x86_64__) || defined(__i386__)
  // Running this store without SSSE3 would break its precondition and could stop the test on an
  // illegal instruction, so it joins the list only where it may run.
  if (ssse3Available()) stores.push_back({"ssse3", Store::kSsse3, storeBigEndianSsse3});
#endif
  return stores;
}

TEST(Pbkdf2Stores, EachStoreWritesTheWordsBigEndianAndNothingElse) {
  // Each byte's value is its place in the output: 0x04050607 must come out as 04 05 06 07 at
  // offsets 4 to 7, so a swapped byte or word shows where it went wrong.
  const std::uint32_t words[8] = {0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f,
                                  0x10111213, 0x14151617, 0x18191a1b, 0x1c1d1e1f};
  for (const NamedStore& store : storesHere()) {
    // One byte off any 16-byte boundary, between two fences that must stay.
    std::uint8_t buffer[48];
    // 0xEE occurs nowhere in the words. The store fills offsets 1 to 32, which leaves one fence
    // byte before them and 15 after.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    store.function(words, buffer + 1);
    char hex[2 * sizeof buffer];
    base::writeHex(buffer, hex);
    EXPECT_EQ(std::string(hex, sizeof hex),
              "ee"
              "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
              "eeeeeeeeeeeeeeeeeeeeeeeeeeeeee")
        << store.name;
  }
}

std::string derive(Store store, std::string_view password, std::string_view salt, std::int64_t iterations,
                   std::uint64_t length) {
  std::string hex;
  // The blocks are turned into hex inside the callback, because the loop reuses their memory for
  // the next block and wipes it at the end.
  pbkdf2HmacSha256(store, password, {reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()}, iterations,
                   length, [&hex](std::span<const std::uint8_t> block) {
                     char digits[64];
                     hex.append(digits, base::writeHex(block, digits));
                   });
  return hex;
}

TEST(Pbkdf2Stores, EachStoreDerivesTheKnownAnswerOfRfc7914) {
  // RFC 7914, section 11: the vector whose count runs the loop, and so the store.
  for (const NamedStore& store : storesHere()) {
    // In the midstate loop, 80000 iterations call the store 2 * 79999 times for each block, and 64
    // bytes take two blocks, so the block index moves on as well.
    EXPECT_EQ(derive(store.store, "Password", "NaCl", 80000, 64),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d")
        << store.name;
  }
}

TEST(Pbkdf2NettleHmac, DerivesTheKnownAnswers) {
  // The first two from RFC 7914, section 11; the others from Python's
  // hashlib.pbkdf2_hmac (OpenSSL's), a count of 0 taken as 1.
  const struct {
    // Owns its text, unlike the views beside it: one case builds its password from a temporary,
    // which a view would outlive. That password has 65 bytes, one more than SHA-256's block, so
    // HMAC hashes it down first.
    std::string password;
    std::string_view salt;
    std::int64_t iterations;
    std::uint64_t length;
    std::string_view key;
  } kCases[] = {
      {"passwd", "salt", 1, 64,
       "554dd37fe6a9693b2cee02541a3cf978f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000, 64,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
      {"", "salt", 2, 32, "62384466264daadc4144018c6bd864648272b34da8980d31521ffcce92ae003b"},
      {std::string(65, 'x'), "NaCl", 3, 40,
       "69ae9e4118a9a57459f07e66d938a9f4a3719ba30627b1044fb5c610f243b8e6e7cc0b10f992a8e1"},
      {"passwd", "salt", 0, 16, "554dd37fe6a9693b2cee02541a3cf978"},
  };
  for (const auto& c : kCases) {
    std::string hex;
    pbkdf2HmacSha256NettleHmac(c.password, {reinterpret_cast<const std::uint8_t*>(c.salt.data()), c.salt.size()},
                               c.iterations, c.length, [&hex](std::span<const std::uint8_t> block) {
                                 // Room for a full block of 32 bytes; the 40-byte key arrives as
                                 // 32 bytes and then 8.
                                 char digits[64];
                                 hex.append(digits, base::writeHex(block, digits));
                               });
    EXPECT_EQ(hex, c.key) << c.password.size() << "-byte password, " << c.iterations << " iterations";
  }
}

TEST(Pbkdf2Stores, TheMidstateLoopIsBuiltWhereConfigureFoundThatItHolds) {
#ifdef QPG_NETTLE_MIDSTATE
  // The macro reaches this file and the library's separately, so the test fails if the build
  // defines it for only one of them.
  EXPECT_TRUE(midstateLoopBuilt());
#else
  EXPECT_FALSE(midstateLoopBuilt());
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// Whether this run was started with SSSE3 turned off in glibc's tunables
// (glibc.cpu.hwcaps=...,-SSSE3,...), which glibc 2.33 and later tell the
// program.
bool ssse3TurnedOffByGlibc() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables == nullptr) return false;
  constexpr std::string_view kHwcaps = "glibc.cpu.hwcaps=";
  std::string_view rest = tunables;
  while (!rest.empty()) {
    // Tunables are separated by colons. The last one has none after it: find then gives npos, and
    // substr takes all that is left.
    const std::string_view tunable = rest.substr(0, rest.find(':'));
    // The min matters for the last tunable, where size() + 1 would step past the end, which
    // remove_prefix does not allow.
    rest.remove_prefix(std::min(rest.size(), tunable.size() + 1));
    if (!tunable.starts_with(kHwcaps)) continue;
    std::string_view caps = tunable.substr(kHwcaps.size());
    while (!caps.empty()) {
      const std::string_view cap = caps.substr(0, caps.find(','));
      caps.remove_prefix(std::min(caps.size(), cap.size() + 1));
      // Only the whole item counts: in "-AVX2,-SSSE3" the second one matches.
      if (cap == "-SSSE3") return true;
    }
  }
#endif
  return false;
}
#endif

TEST(Pbkdf2Stores, Ssse3IsFoundWhereTheProcessorHasIt) {
#if defined(__x86_64__) || defined(__i386__)
  // CPUID leaf 1 names SSSE3 in bit 9 of ECX.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
  // CPUID tells what the processor has, while the library may answer from glibc, where the tunable
  // can turn it off; the two agree only once the tunable is counted in.
  EXPECT_EQ(ssse3Available(), (ecx & (1u << 9)) != 0 && !ssse3TurnedOffByGlibc());
#else
  EXPECT_FALSE(ssse3Available());
#endif
}

}  // namespace
}  // namespace crypto::pbkdf2_stores
