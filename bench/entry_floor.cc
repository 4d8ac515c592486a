// The floor of a whole run of the generator at its defaults: a static
// program that draws an 8-byte salt, derives a 32-byte key from its argument
// with 4096 iterations and prints the two in hexadecimal, and does nothing
// else. bench/start-up.sh times the generator beside it.
#include <sys/random.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "crypto/pbkdf2.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::uint8_t salt[8];
  if (getrandom(salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt)) return 1;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string line;
  crypto::pbkdf2HmacSha256(argv[1], salt, 4096, 32, [&line, &kDigits](std::span<const std::uint8_t> block) {
    for (const std::uint8_t byte : block) {
      line += kDigits[byte >> 4];
      line += kDigits[byte & 15];
    }
  });
  line += ' ';
  for (const std::uint8_t byte : salt) {
    line += kDigits[byte >> 4];
    line += kDigits[byte & 15];
  }
  line += '\n';
  return write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}
