// Password::UnmarshalJSON and ClientPattern::UnmarshalJSON on arbitrary
// bytes: nothing crashes, the parser reads the decoder's stand-in of the
// bytes as it reads the bytes themselves, and every accepted text written
// again by MarshalJSON and the writer is one valid entry that decodes to the
// same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "group/client/password.h"
#include "testing/json_events.h"

namespace {

using group::client::ClientPattern;
using group::client::Password;

bool same(const Password& a, const Password& b) {
  return a.Type == b.Type && a.Hash == b.Hash && a.Key == b.Key && a.Salt == b.Salt && a.Iterations == b.Iterations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(test::standInEvents(text) == test::jsonEvents(text));

  Password password;
  if (password.UnmarshalJSON(text).ok()) {
    const base::Result<std::string> again = group::client::marshal(password);
    FUZZ_CHECK(again.ok());
    Password decoded;
    FUZZ_CHECK(decoded.UnmarshalJSON(again.value()).ok());
    FUZZ_CHECK(same(decoded, password));
  }

  ClientPattern client;
  if (client.UnmarshalJSON(text).ok()) {
    const base::Result<std::string> again = group::client::marshal(client);
    FUZZ_CHECK(again.ok());
    ClientPattern decoded;
    FUZZ_CHECK(decoded.UnmarshalJSON(again.value()).ok());
    // An empty user name is left out when written, as it decodes: the same.
    FUZZ_CHECK(decoded.Username == client.Username);
    FUZZ_CHECK((decoded.Password == nullptr) == (client.Password == nullptr));
    if (client.Password != nullptr) FUZZ_CHECK(same(*decoded.Password, *client.Password));
  }
  return 0;
}
