// What crypto/pbkdf2.cc's midstate loop relies on in nettle's sha256_ctx,
// checked against the nettle found (cmake/nettle_midstate.cmake builds and
// runs it): state holds the eight words of the running hash, index counts
// the buffered bytes, and sha256_update of a whole block, with nothing
// buffered, compresses that block straight into state. Each check is a
// known answer of FIPS 180-2. Exits 0 where all of it holds; otherwise
// names what does not.
//
// Built with QPG_CHECK_VERSION_ONLY where it cannot run (a cross build
// with no emulator): it then compiles only for the nettle versions the
// checks held for.
#include <nettle/sha2.h>
#include <nettle/version.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

static_assert(sizeof(sha256_ctx::state) == _SHA256_DIGEST_LENGTH * sizeof(std::uint32_t));

#ifdef QPG_CHECK_VERSION_ONLY
#if NETTLE_VERSION_MAJOR != 3 || NETTLE_VERSION_MINOR < 7 || NETTLE_VERSION_MINOR > 10
#error the midstate checks have not been run on this nettle version
#endif
#endif

namespace {

bool stateIs(const sha256_ctx& ctx, const std::uint32_t (&expected)[_SHA256_DIGEST_LENGTH], const char* what) {
  if (ctx.index == 0 && std::memcmp(ctx.state, expected, sizeof expected) == 0) return true;
  std::printf("%s: index %u, state", what, ctx.index);
  for (const std::uint32_t word : ctx.state) std::printf(" %08x", static_cast<unsigned>(word));
  std::printf("\n");
  return false;
}

}  // namespace

int main() {
  // "abc" is one block once padded: the state after that block is its
  // digest, read as big-endian words.
  std::uint8_t abc[SHA256_BLOCK_SIZE] = {'a', 'b', 'c', 0x80};
  abc[SHA256_BLOCK_SIZE - 1] = 24;  // bits
  sha256_ctx read;
  sha256_init(&read);
  sha256_update(&read, sizeof abc, abc);
  const bool readHolds =
      stateIs(read, {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223, 0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad},
              "state after one whole block");

  // The 56-byte message pads to two blocks. The state after the first,
  // written into a context that has just given a digest, with index 0, and
  // the second block after it give the message's digest.
  static const char kMessage[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  std::uint8_t first[SHA256_BLOCK_SIZE] = {};
  std::memcpy(first, kMessage, sizeof kMessage - 1);
  first[sizeof kMessage - 1] = 0x80;
  std::uint8_t second[SHA256_BLOCK_SIZE] = {};
  second[SHA256_BLOCK_SIZE - 2] = 0x01;  // 448 bits
  second[SHA256_BLOCK_SIZE - 1] = 0xc0;
  sha256_ctx midstate;
  sha256_init(&midstate);
  sha256_update(&midstate, sizeof first, first);
  sha256_ctx written;
  sha256_init(&written);
  sha256_update(&written, SHA256_DIGEST_SIZE, abc);
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&written, sizeof digest, digest);
  std::memcpy(written.state, midstate.state, sizeof written.state);
  written.index = 0;
  sha256_update(&written, sizeof second, second);
  const bool writeHolds =
      stateIs(written, {0x248d6a61, 0xd20638b8, 0xe5c02693, 0x0c3e6039, 0xa33ce459, 0x64ff2167, 0xf6ecedd4, 0x19db06c1},
              "state written, then one whole block");
  return readHolds && writeHolds ? 0 : 1;
}
