// A standard bcrypt verifier for tests on POSIX systems: libxcrypt's "$2b$",
// the scheme's 2a for passwords of up to 72 bytes.
#pragma once

#include <crypt.h>

#include <string>

namespace test {

// libxcrypt's crypt(3) on a hash text exactly as it is written.
inline bool cryptAccepts(const std::string& password, const std::string& text) {
  crypt_data data{};
  const char* hashed = crypt_rn(password.c_str(), text.c_str(), &data, sizeof data);
  return hashed != nullptr && text == hashed;
}

inline bool bcryptAccepts(const std::string& password, const std::string& text) {
  if (text.size() != 60 || text.compare(0, 4, "$2a$") != 0) return false;
  return cryptAccepts(password, "$2b$" + text.substr(4));
}

}  // namespace test
