// Output lines read back with an independent JSON parser (nlohmann/json),
// so that a fault of the program's own JSON writer cannot hide behind a test
// that reuses it. The parser's code is compiled once, in entries.cc.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace test {

using Json = nlohmann::ordered_json;  // keeps members in the order written

// The lines of an output, each of which must end with a line feed.
std::vector<std::string> lines(const std::string& text);

// One line as exactly one JSON value; a test failure when it is not.
Json parseLine(const std::string& line);

std::vector<std::string> memberNames(const Json& object);

// A client entry: "username", then "password"; returns the password entry.
Json clientEntryPassword(const Json& entry, const std::string& username);

// A PBKDF2 entry with every member, its key checked against an independent
// PBKDF2; returns the salt's bytes.
std::string checkPbkdf2Entry(const Json& entry, std::string_view password, unsigned iterations = 4096,
                             std::size_t keyLength = 32, std::size_t saltLength = 8);

// An output of client entries for `username`, one line for each password
// in order, each checked as checkPbkdf2Entry does.
void checkPbkdf2ClientEntries(const std::string& output, const std::string& username,
                              const std::vector<std::string>& passwords, unsigned iterations, std::size_t keyLength,
                              std::size_t saltLength);

// A bcrypt entry, "type" and "key" alone; returns the bcrypt text.
std::string checkBcryptEntry(const Json& entry, std::string_view cost);

}  // namespace test
