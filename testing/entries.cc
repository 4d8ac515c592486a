/*
 * Checks a program's output by parsing it again and recomputing its PBKDF2 keys. For client
 * entries, the text is split into lines, each line is parsed, the password entry is taken out of
 * it, and that entry is checked against the expected password. Mismatches are recorded as
 * GoogleTest failures and mostly do not stop the caller, so helpers return an empty value when
 * they cannot go on.
 */
#include "testing/entries.h"

#include <gtest/gtest.h>

#include "testing/texts.h"

namespace test {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  // After the loop, start is just past the last line feed: "a\nb" yields only "a" and leaves start
  // at 2 of 3, which fails below. Empty text yields no lines and passes.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "output ends without a line feed";
  return result;
}

Json parseLine(const std::string& line) {
  // With exceptions off, bad JSON or trailing text gives a discarded value instead of a throw.
  Json value = Json::parse(line, nullptr, false);
  EXPECT_FALSE(value.is_discarded()) << "not one JSON value: " << line;
  return value;
}

std::vector<std::string> memberNames(const Json& object) {
  std::vector<std::string> names;
  if (object.is_object()) {
    for (const auto& member : object.items()) names.push_back(member.key());
  }
  return names;
}

Json clientEntryPassword(const Json& entry, const std::string& username) {
  EXPECT_EQ(memberNames(entry), (std::vector<std::string>{"username", "password"})) << entry.dump();
  // Reading a missing key of a const object is undefined, hence the early return; the null value
  // then fails the next check for lack of members.
  if (!entry.contains("username") || !entry.contains("password")) return Json();
  EXPECT_EQ(entry["username"], username);
  return entry["password"];
}

std::string checkPbkdf2Entry(const Json& entry, std::string_view password, unsigned iterations, std::size_t keyLength,
                             std::size_t saltLength) {
  EXPECT_EQ(memberNames(entry), (std::vector<std::string>{"type", "hash", "key", "salt", "iterations"}))
      << entry.dump();
  if (memberNames(entry).size() != 5) return "";
  EXPECT_EQ(entry["type"], "pbkdf2");
  EXPECT_EQ(entry["hash"], "sha-256");
  EXPECT_EQ(entry["iterations"], iterations);
  const std::string salt = entry["salt"].get<std::string>();
  // Two hex digits a byte: a 12-byte salt is 24 characters.
  EXPECT_EQ(salt.size(), 2 * saltLength);
  EXPECT_EQ(salt.find_first_not_of("0123456789abcdef"), std::string::npos) << salt;
  const std::string saltBytes = bytesFromHex(salt);
  // The salt differs from run to run, so the expected key is derived from the one in the entry.
  EXPECT_EQ(entry["key"], referencePbkdf2(password, saltBytes, iterations, keyLength));
  return saltBytes;
}

void checkPbkdf2ClientEntries(const std::string& output, const std::string& username,
                              const std::vector<std::string>& passwords, unsigned iterations, std::size_t keyLength,
                              std::size_t saltLength) {
  const std::vector<std::string> written = lines(output);
  // This one must end the function, since the loop indexes both vectors.
  ASSERT_EQ(written.size(), passwords.size()) << output;
  for (std::size_t i = 0; i < written.size(); ++i) {
    checkPbkdf2Entry(clientEntryPassword(parseLine(written[i]), username), passwords[i], iterations, keyLength,
                     saltLength);
  }
}

std::string checkBcryptEntry(const Json& entry, std::string_view cost) {
  EXPECT_EQ(memberNames(entry), (std::vector<std::string>{"type", "key"})) << entry.dump();
  if (!entry.contains("key") || !entry["key"].is_string()) return "";
  EXPECT_EQ(entry["type"], "bcrypt");
  const std::string text = entry["key"].get<std::string>();
  EXPECT_EQ(text.size(), 60u);
  // Seven characters fit a two-digit cost, so pass "04", giving "$2a$04$".
  EXPECT_EQ(text.substr(0, 7), "$2a$" + std::string(cost) + "$");
  return text;
}

}  // namespace test
