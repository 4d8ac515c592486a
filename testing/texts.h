// Texts and helpers that several tests compare against.
#pragma once

#include <gtest/gtest.h>
#include <nettle/pbkdf2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// The option list of the help and usage texts, byte for byte.
inline constexpr std::string_view kOptionList =
    "  -cost cost\n"
    "    \tcost (bcrypt) (default 10)\n"
    "  -hash algorithm\n"
    "    \thashing algorithm (default \"pbkdf2\")\n"
    "  -iterations number\n"
    "    \tnumber of iterations (pbkdf2) (default 4096)\n"
    "  -jobs number\n"
    "    \tmake number entries at once, 0 for one per processor (default 1)\n"
    "  -key length\n"
    "    \tkey length (pbkdf2) (default 32)\n"
    "  -salt length\n"
    "    \tsalt length (pbkdf2) (default 8)\n"
    "  -stdin\n"
    "    \tread passwords from standard input, one per line\n"
    "  -user username\n"
    "    \tgenerate entry for given username\n"
    "  -version\n"
    "    \tprint the version and exit\n";

// The verifier's option list.
inline constexpr std::string_view kVerifierOptionList =
    "  -file path\n"
    "    \tfind the client entry for -user in path, a file of JSON values\n"
    "  -user username\n"
    "    \tcheck that the client entry is for username\n"
    "  -version\n"
    "    \tprint the version and exit\n";

// The verifier's usage text, printed when the arguments are not one entry.
inline std::string verifierUsage(std::string_view program) {
  const std::string name(program);
  return "Usage: " + name + " [-user username] entry\n   or: " + name + " -user username -file path\n" +
         std::string(kVerifierOptionList);
}

// After the usage text when more than one argument is left for the entry.
inline constexpr std::string_view kEntryIsOneArgument =
    "The entry is one argument: put it in single quotes, '...', so that the shell passes it whole\n";

// The verifier's help ends with this line, after its option list.
inline constexpr std::string_view kVerifierHelpLine =
    "The password comes from the terminal (echo off) or the first line of standard input; "
    "exit status 0: match, 1: no match or another user's entry, 2: error.\n";

// A fatal diagnostic: the local date and time, a space, the message and a
// line feed, and nothing else.
inline void expectFatalLine(const std::string& text, const std::string& message) {
  constexpr std::string_view kStampShape = "dddd/dd/dd dd:dd:dd ";
  bool stamped = text.size() >= kStampShape.size();
  for (std::size_t i = 0; stamped && i < kStampShape.size(); ++i) {
    stamped = kStampShape[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == kStampShape[i];
  }
  EXPECT_TRUE(stamped) << text;
  EXPECT_EQ(text.substr(std::min(kStampShape.size(), text.size())), message + "\n");
}

// ASCII text as the bytes of UTF-16 in either byte order, as some Windows
// editors and shells save a file.
inline std::string utf16Bytes(std::string_view ascii, bool bigEndian) {
  std::string bytes;
  for (const char c : ascii) {
    bytes += bigEndian ? '\0' : c;
    bytes += bigEndian ? c : '\0';
  }
  return bytes;
}

// A password file that is not UTF-8, and how -stdin refuses it.
struct MisencodedInput {
  std::string input;
  std::vector<std::string> before;  // the passwords whose entries come first
  std::string message;
};

inline std::vector<MisencodedInput> misencodedInputs() {
  const std::string mark = "Couldn't read password: line 1 begins with a byte order mark (";
  const std::string markEnd = "): save the file as UTF-8 without it";
  const std::string nul = " holds a NUL byte (a UTF-16 file? save it as UTF-8)";
  return {
      // As Notepad can save it, and as Windows PowerShell 5.1's > writes two lines.
      {"\xef\xbb\xbfone\r\ntwo\r\n", {}, mark + "EF BB BF" + markEnd},
      {"\xff\xfe" + utf16Bytes("one\r\ntwo\r\n", false), {}, mark + "FF FE" + markEnd},
      {"\xfe\xff" + utf16Bytes("one\r\ntwo\r\n", true), {}, mark + "FE FF" + markEnd},
      {utf16Bytes("one\r\ntwo\r\n", false), {}, "Couldn't read password: line 1" + nul},
      {"one\r\n" + utf16Bytes("two", false) + "\r\nthree\r\n", {"one"}, "Couldn't read password: line 2" + nul},
  };
}

inline std::string bytesFromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// PBKDF2-HMAC-SHA-256 as lowercase hex from nettle's own implementation,
// which shares no code with the program's, for counts of 1 or more.
inline std::string referencePbkdf2(std::string_view password, std::string_view salt, unsigned iterations,
                                   std::size_t length) {
  std::vector<std::uint8_t> key(length);
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), iterations, salt.size(),
                     reinterpret_cast<const std::uint8_t*>(salt.data()), length, key.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : key) {
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

}  // namespace test
