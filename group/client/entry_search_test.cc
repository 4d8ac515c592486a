#include "group/client/entry_search.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/password_fields.h"

namespace group::client {
namespace {

// A group configuration's shape: client entries nested at two depths, one
// with its user name after its password, another user's bare entry, and
// members like them that are no client entries.
const std::string kConfiguration = R"({
  "op": [{"username": "admin", "password": {"type": "pbkdf2", "hash": "sha-256", "key": "00ff", "salt": "0a", "iterations": 2}}],
  "presenter": [
    {"password": "bob-s3cret", "username": "bob"},
    {"username": "alice", "note": "no password here"}
  ],
  "other": {"deeper": [[{"username": "carol", "password": {"type": "bcrypt", "key": "$2a$04$x"}}]]},
  "username": "alice",
  "allow-subgroups": true
}
)";

EntrySearch search(const std::string& text, std::string_view user) { return findClientEntry(text, user); }

TEST(EntrySearch, FindsTheUsersClientEntryAtAnyDepth) {
  const struct {
    std::string_view user;
    RawPassword password;
  } cases[] = {
      {"admin", {"pbkdf2", "sha-256", "00ff", "0a", 2}},
      {"bob", {"", "", "bob-s3cret", "", 0}},
      {"carol", {"bcrypt", "", "$2a$04$x", "", 0}},
  };
  for (const auto& c : cases) {
    const EntrySearch found = search(kConfiguration, c.user);
    ASSERT_EQ(found.outcome, EntrySearch::Outcome::kFound) << c.user << ": " << found.error;
    EXPECT_EQ(found.entry.kind, EntryKind::kClient);
    EXPECT_EQ(found.entry.username, c.user);
    test::expectSameFields(*found.entry.password, c.password);
  }
  // The user's name as the file spells it, escapes and all.
  const EntrySearch escaped = search(R"([{"username":"d\u0061na","password":"p"}])", "dana");
  ASSERT_EQ(escaped.outcome, EntrySearch::Outcome::kFound) << escaped.error;
  EXPECT_EQ(escaped.entry.username, "dana");
  // Without a "password", and as a plain member, "alice" is no entry.
  EXPECT_EQ(search(kConfiguration, "alice").outcome, EntrySearch::Outcome::kNone);
  EXPECT_EQ(search(kConfiguration, "Bob").outcome, EntrySearch::Outcome::kNone);
  EXPECT_EQ(search("", "bob").outcome, EntrySearch::Outcome::kNone);
}

TEST(EntrySearch, ReadsLinesOfEntriesAndCountsIdenticalOnesOnce) {
  const std::string lines =
      "\xef\xbb\xbf"
      R"({"username":"bob","password":{"type":"bcrypt","key":"$2a$04$y"}})"
      "\n"
      R"({"username":"eve","password":"e"})"
      "\n"
      R"(  {"password":{"key":"$2a$04$y","type":"bcrypt"},"username":"bob"})"
      "\n";
  const EntrySearch found = search(lines, "bob");
  ASSERT_EQ(found.outcome, EntrySearch::Outcome::kFound) << found.error;
  test::expectSameFields(*found.entry.password, RawPassword{"bcrypt", "", "$2a$04$y", "", 0});

  const EntrySearch twice = search(lines + R"({"username":"bob","password":"other"} )" + kConfiguration, "bob");
  ASSERT_EQ(twice.outcome, EntrySearch::Outcome::kFaulty);
  EXPECT_EQ(twice.error, "json: the entries at line 1, column 4, line 4, column 1 and line 7, column 5 differ");
}

TEST(EntrySearch, Faults) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\"username\":\"bob\",\"password\":\"p\"}\n{\"x\":[1,}]}",
       "json: parse error at line 2, column 9: invalid character looking for beginning of value"},
      {R"({"username":"bob","password":"p"}{})",
       "json: parse error at line 1, column 34: invalid character after top-level value"},
      {"[{\"username\":\"bob\",\"password\":\"p",
       "json: parse error at line 1, column 33: unexpected end of JSON input"},
      // A fault after the user's entry counts too.
      {R"({"username":"bob","password":"p"} hunter2)",
       "json: parse error at line 1, column 35: invalid character looking for beginning of value"},
      {"[\n {\"username\":\"bob\",\"password\":\"p\",\"key\":\"k\"}]",
       "json: the entry at line 2, column 2: json: an entry has the members of a client entry or those of a password "
       "entry, not both: \"username\" and \"key\""},
      {R"({"username":"bob","password":null})",
       "json: the entry at line 1, column 1: json: \"password\" must be a string or an object, not null"},
      {R"({"username":"bob","password":"p","password":"p"})",
       "json: the entry at line 1, column 1: json: member \"password\" is given twice"},
  };
  for (const auto& c : cases) {
    const EntrySearch found = search(c.text, "bob");
    EXPECT_EQ(found.outcome, EntrySearch::Outcome::kFaulty) << c.text;
    EXPECT_EQ(found.error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace group::client
