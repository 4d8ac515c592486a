// Every place that holds a copy of a password wipes it: the heap blocks it
// frees and the stack frames it leaves hold no byte of it.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "group/client/entry_reader.h"
#include "platform/command_line.h"
#include "platform/password_input.h"
#include "quorvel-password-generator/bcrypt_entry.h"
#include "quorvel-password-generator/driver.h"
#include "quorvel-password-generator/pbkdf2_entry.h"
#include "testing/fake_password_source.h"
#include "testing/fake_system.h"
#include "testing/freed_blocks.h"

#if defined(__SANITIZE_ADDRESS__)
#define QPG_STACK_MOVES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QPG_STACK_MOVES 1
#endif
#endif

namespace {

// 38 bytes: too long for a string to keep inside itself, short enough to be
// the HMAC key block itself and to fit in bcrypt's 72 bytes.
#define QPG_PASSWORD "hygiene-7c1e93b5-password-left-behind?"
constexpr std::string_view kPassword = QPG_PASSWORD;
constexpr std::u16string_view kPasswordUtf16 = u"" QPG_PASSWORD;
// Short enough for a string to keep inside itself.
#define QPG_SHORT_PASSWORD "hyg-4d2e9a71"
constexpr std::string_view kShortPassword = QPG_SHORT_PASSWORD;
// A command line with the password twice, once in quotes.
constexpr std::u16string_view kCommandLine = u"qpg -user u " QPG_PASSWORD u" \"" QPG_PASSWORD u"\"";

// The key block of PBKDF2 and the key buffer of bcrypt as the code lays them
// out: the password, then zeros. Searching for that finds these buffers and
// no working copy inside nettle, whose key schedules repeat the password
// without zeros after it.
const std::string kKeyBuffer = std::string(kPassword) + std::string(2, '\0');

// The second half of the key block XORed with HMAC's inner or outer pad:
// the password's last bytes, then zeros, each XORed with the pad byte. The
// half, since a later buffer of the same call may take the place of the
// first.
std::string padded(unsigned char pad) {
  std::string half =
      std::string(kPassword.substr(SHA256_BLOCK_SIZE / 2)) + std::string(SHA256_BLOCK_SIZE - kPassword.size(), '\0');
  for (char& c : half) c = static_cast<char>(c ^ pad);
  return half;
}
const std::string kInnerPad = padded(0x36);
const std::string kOuterPad = padded(0x5c);

// The SHA-256 digest of the password, which a bare entry is compared by.
const std::string kPasswordDigest = [] {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, kPassword.size(), reinterpret_cast<const std::uint8_t*>(kPassword.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  return std::string(std::begin(digest), std::end(digest));
}();

// A PBKDF2 key with no block to derive: no frame that derives a block takes
// the place of the key block and its pads, and all that keeps their bytes
// off the stack is the wipe.
void keyWithoutBlocks() {
  const std::uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(qpg::newPbkdf2Password(kPassword, salt, 2, 0).Key.empty());
}

// Reads the input in chunks as large as the buffer.
platform::ChunkReader readerOf(std::string_view input) {
  return [input](std::span<char> buffer) mutable -> base::Result<std::size_t> {
    const std::size_t count = std::min(buffer.size(), input.size());
    std::copy_n(input.begin(), count, buffer.begin());
    input.remove_prefix(count);
    return count;
  };
}

// A line, and more after it that the reader takes in the same chunk.
const std::string kInputWithMore = std::string(kPassword) + "\n" + std::string(kPassword) + "\n";

const group::client::Password& bcryptEntry() {
  static const group::client::Password entry = [] {
    test::FakeSystem random;
    return qpg::newBcryptPassword(kPassword, 4, random).value();
  }();
  return entry;
}

struct CopyCase {
  std::string name;
  std::function<void()> call;             // uses the password and lets every result go
  std::string_view onStack;               // what must not be left on the stack
  std::string_view password = kPassword;  // what no freed block may hold
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// Leaves a copy of the bytes in its frame.
[[gnu::noinline]] void leaveOnStack(std::string_view bytes) {
  char copy[256];
  std::memcpy(copy, bytes.data(), std::min(bytes.size(), sizeof copy));
  asm volatile("" : : "r"(copy) : "memory");
}

std::vector<CopyCase> copyCases() {
  return {
      // What a function called in its scope, a library's for one, left in
      // its frame.
      {"StackWipe",
       [] {
         const base::StackWipe stackWipe;
         leaveOnStack(kPassword);
       },
       kPassword},
      {"Pbkdf2KeyBlock", keyWithoutBlocks, kKeyBuffer},
      {"Pbkdf2InnerPad", keyWithoutBlocks, kInnerPad},
      {"Pbkdf2OuterPad", keyWithoutBlocks, kOuterPad},
      {"BcryptMaker",
       [] {
         test::FakeSystem random;
         EXPECT_TRUE(qpg::newBcryptPassword(kPassword, 4, random).ok());
       },
       kKeyBuffer},
      // Entries made side by side, the work on those after a failed write
      // dropped: every thread's copies go.
      {"SideBySideEntries",
       [] {
         for (const int writeFailsAt : {-1, 1}) {
           test::FakeSystem system;
           if (writeFailsAt >= 0) system.writeFailsAt = writeFailsAt;
           test::FakePasswordSource input;
           std::vector<base::Secret> arguments;
           for (const std::string_view argument : {"qpg", "-jobs", "3", "-iterations", "1"}) {
             arguments.push_back(base::secretFrom(argument));
           }
           for (int i = 0; i < 8; ++i) arguments.push_back(base::secretFrom(kPassword));
           EXPECT_EQ(qpg::run(arguments, system, input), writeFailsAt >= 0 ? 1 : 0);
         }
       },
       kPassword},
      {"BcryptChecker", [] { EXPECT_TRUE(bcryptEntry().Match(kPassword).value()); }, kKeyBuffer},
      {"ReadBuffer",
       [] { EXPECT_EQ(base::view(platform::readFirstLine(readerOf(kInputWithMore)).value()), kPassword); }, kPassword},
      {"CommandLineSplitter",
       [] {
         const std::vector<base::Secret> arguments = platform::splitCommandLine(kCommandLine);
         ASSERT_EQ(arguments.size(), 5u);
         EXPECT_EQ(base::view(arguments[4]), kPassword);
       },
       kPassword},
      {"Utf16Conversion", [] { EXPECT_EQ(base::view(platform::secretWtf8FromUtf16(kPasswordUtf16)), kPassword); },
       kPassword},
      // A bare entry is the password itself, decoded whether it then
      // matches or the text around it is at fault.
      {"BareEntry",
       [] {
         EXPECT_TRUE(group::client::decodeEntry("\"" QPG_PASSWORD "\"").value().password->Match(kPassword).value());
       },
       kPassword},
      {"BareEntryBeforeASyntaxError",
       [] {
         EXPECT_EQ(group::client::decodeEntry("\"" QPG_PASSWORD "\" x").error().message,
                   "json: parse error at line 1, column 42: invalid character after top-level value");
       },
       kPassword},
      {"BareEntryWithoutItsClosingQuote",
       [] {
         EXPECT_EQ(group::client::decodeEntry("\"" QPG_PASSWORD).error().message,
                   "json: parse error at line 1, column 40: unexpected end of JSON input");
       },
       kPassword},
      // A password object's key without a type is the password too.
      {"KeyWithoutAType",
       [] {
         const group::client::DecodedEntry entry = group::client::decodeEntry(R"({"key":")" QPG_PASSWORD R"("})");
         EXPECT_TRUE(entry.value().password->Match(kPassword).value());
       },
       kPassword},
      {"ShortBareEntryInAClientEntry",
       [] {
         const group::client::DecodedEntry entry =
             group::client::decodeEntry(R"({"username":"u","password":")" QPG_SHORT_PASSWORD R"("})");
         EXPECT_TRUE(entry.value().password->Match(kShortPassword).value());
       },
       kShortPassword, kShortPassword},
      {"BareEntryDigests",
       [] {
         group::client::Password entry;
         entry.Key = base::secretFrom(kPassword);
         EXPECT_TRUE(entry.Match(kPassword).value());
       },
       kPasswordDigest},
  };
}

class PasswordCopies : public testing::TestWithParam<CopyCase> {};

TEST_P(PasswordCopies, AreWipedBeforeTheirHeapBlocksAreFreed) {
  // The control: a string that holds the password frees it unwiped, so the
  // check can see a copy that was left behind.
  const test::FreedBlocks control = test::freedBlocksDuring(kPassword, [] {
    std::string copy(kPassword);
    copy += copy;
  });
  if (control.ofUnknownSize > 0) {
    GTEST_SKIP() << "this platform tells neither the size of a freed block nor its usable size";
  }
  ASSERT_GT(control.withMarker, 0);

  const test::FreedBlocks seen = test::freedBlocksDuring(GetParam().password, GetParam().call);
  EXPECT_EQ(seen.withMarker, 0);
  EXPECT_EQ(seen.ofUnknownSize, 0);
}

// The stack check: a region below the caller's frame is painted, the call
// runs in that region, and the region is searched once it has returned.
// It sees every byte that the call and everything it called left in their
// frames, down to kDepth below the caller, except in the few bytes at the
// top that the search's own frame takes again. It cannot see registers, nor
// copies that a later frame of the same call overwrote.
constexpr std::size_t kDepth = 64 * 1024;
constexpr unsigned char kPaint = 0xA5;

// The asm statements keep the compiler from dropping the region, and tell it
// that the region's bytes may come from elsewhere. The paint goes a little
// deeper than the search, since the two functions' frames need not be of the
// same size (they are not on Windows).
[[gnu::noinline]] void paintStack() {
  unsigned char region[kDepth + 4096];
  std::memset(region, kPaint, sizeof region);
  asm volatile("" : : "r"(region) : "memory");
}

struct StackSeen {
  bool found = false;        // the bytes were in the region
  std::size_t painted = 0;   // bytes of the region that still hold the paint
  bool deepestKept = false;  // its deepest kilobyte still holds the paint: the call stayed inside
};

[[gnu::noinline]] StackSeen searchStack(std::string_view bytes) {
  unsigned char region[kDepth];
  asm volatile("" : : "r"(region) : "memory");
  const char* const begin = reinterpret_cast<const char*>(region);
  StackSeen seen;
  seen.found = std::search(begin, begin + kDepth, bytes.begin(), bytes.end()) != begin + kDepth;
  seen.painted = static_cast<std::size_t>(std::count(region, region + kDepth, kPaint));
  // The stack grows down on every platform the tests run on.
  seen.deepestKept = std::all_of(region, region + 1024, [](unsigned char b) { return b == kPaint; });
  return seen;
}

[[gnu::noinline]] StackSeen stackLeftBy(std::string_view bytes, const std::function<void()>& call) {
  paintStack();
  call();
  return searchStack(bytes);
}

TEST_P(PasswordCopies, AreWipedBeforeTheirStackFramesGo) {
#if defined(QPG_STACK_MOVES)
  GTEST_SKIP() << "AddressSanitizer moves stack arrays to a heap of its own";
#endif
  const std::string_view bytes = GetParam().onStack;
  // The control: a frame that keeps a copy is seen, in the painted region.
  const StackSeen control = stackLeftBy(bytes, [bytes] { leaveOnStack(bytes); });
  ASSERT_TRUE(control.found);
  ASSERT_GT(control.painted, kDepth / 2);
  ASSERT_TRUE(control.deepestKept);

  const StackSeen seen = stackLeftBy(bytes, GetParam().call);
  EXPECT_FALSE(seen.found);
  EXPECT_TRUE(seen.deepestKept) << "the call went deeper than the region";
}

INSTANTIATE_TEST_SUITE_P(Table, PasswordCopies, testing::ValuesIn(copyCases()),
                         [](const testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

// How many bytes of a line's buffer beyond its size still hold what the
// input had at their place. They are read although libc++'s vector marks
// them for AddressSanitizer as not to be read: a copy there is just what
// this looks for.
#if defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
std::size_t
leftOfTheInput(const base::Secret& line, std::string_view input) {
  std::size_t left = 0;
  for (std::size_t at = line.size(); at < line.capacity() && at < input.size(); ++at) {
    if (line.data()[at] == input[at]) ++left;
  }
  return left;
}

TEST(LineBuffer, KeepsNoByteOfTheNextLineBeyondItsSize) {
  // The whole input comes in one chunk, into the line's own buffer.
  const base::Result<base::Secret> line = platform::readFirstLine(readerOf(kInputWithMore));
  ASSERT_TRUE(line.ok()) << line.error().message;
  ASSERT_EQ(base::view(line.value()), kPassword);
  ASSERT_GE(line.value().capacity(), kInputWithMore.size()) << "the next line never came into this buffer";
  EXPECT_EQ(leftOfTheInput(line.value(), kInputWithMore), 0u);
}

}  // namespace
