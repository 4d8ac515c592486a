// A standard bcrypt verifier for tests on POSIX systems: libxcrypt's "$2b$",
// the scheme's 2a for passwords of up to 72 bytes.
#pragma once

#include <crypt.h>

#include <string>
#include <string_view>

namespace test {

// libxcrypt's crypt(3) on a hash text exactly as it is written.
inline bool cryptAccepts(const std::string& password, std::string_view text) {
  const std::string setting(text);
  crypt_data data{};
  const char* hashed = crypt_rn(password.c_str(), setting.c_str(), &data, sizeof data);
  return hashed != nullptr && setting == hashed;
}

inline bool bcryptAccepts(const std::string& password, std::string_view text) {
  if (text.size() != 60 || text.substr(0, 4) != "$2a$") return false;
  return cryptAccepts(password, "$2b$" + std::string(text.substr(4)));
}

}  // namespace test
