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

using Search = base::Result<std::optional<Entry>>;

Search search(const std::string& text, std::string_view user) { return findClientEntry(text, user); }

// The search's error message, or "" when it found or did not find.
std::string errorOf(const Search& found) { return found.ok() ? "" : found.error().message; }

// Whether it ended without an error and found nothing.
bool none(const Search& found) { return found.ok() && !found.value(); }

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
    const Search found = search(kConfiguration, c.user);
    ASSERT_TRUE(found.ok() && found.value()) << c.user << ": " << errorOf(found);
    EXPECT_EQ(found.value()->kind, EntryKind::kClient);
    EXPECT_EQ(found.value()->username, c.user);
    test::expectSameFields(*found.value()->password, c.password);
  }
  // The user's name as the file spells it, escapes and all.
  const Search escaped = search(R"([{"username":"d\u0061na","password":"p"}])", "dana");
  ASSERT_TRUE(escaped.ok() && escaped.value()) << errorOf(escaped);
  EXPECT_EQ(escaped.value()->username, "dana");
  // Without a "password", and as a plain member, "alice" is no entry.
  EXPECT_TRUE(none(search(kConfiguration, "alice")));
  EXPECT_TRUE(none(search(kConfiguration, "Bob")));
  EXPECT_TRUE(none(search("", "bob")));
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
  const Search found = search(lines, "bob");
  ASSERT_TRUE(found.ok() && found.value()) << errorOf(found);
  test::expectSameFields(*found.value()->password, RawPassword{"bcrypt", "", "$2a$04$y", "", 0});

  const Search twice = search(lines + R"({"username":"bob","password":"other"} )" + kConfiguration, "bob");
  EXPECT_EQ(errorOf(twice),
            "json: the entries at line 1, column 4 and line 4, column 1 differ; the file holds 4 entries for \"bob\"");
}

// Files read as a reader of configurations reads them: member names in any
// letter case, nothing inside a client entry taken for another, and every
// place the file's own. The expected answer is the key found, or "none",
// or the message.
TEST(EntrySearch, ReadsTheFileAsTheServerDoes) {
  const struct {
    const char* name;
    std::string text;
    std::string_view user;
    std::string answer;
  } cases[] = {
      // A name in another letter case is that member, and an error in an
      // entry for the user; entries for other users are not looked into.
      {"NearUsernameAfterAnEntry",
       R"([{"username":"alice","password":"right"},{"USERNAME":"alice","password":"other"}])", "alice",
       "json: the entry at line 1, column 42: a member's name differs from \"username\" in letter case alone"},
      {"NearUsername", R"([{"Username":"alice","password":"p"}])", "alice",
       "json: the entry at line 1, column 2: a member's name differs from \"username\" in letter case alone"},
      {"NearPassword", R"({"username":"alice","PASSWORD":"p"})", "alice",
       "json: the entry at line 1, column 1: a member's name differs from \"password\" in letter case alone"},
      {"NearNameInsideThePassword", R"({"username":"alice","password":{"KEY":"k"}})", "alice",
       "json: the entry at line 1, column 1: a member's name differs from \"key\" in letter case alone"},
      {"EscapedNearName", R"({"user\u004eame":"alice","password":"p"})", "alice",
       "json: the entry at line 1, column 1: a member's name differs from \"username\" in letter case alone"},
      {"NearNamesOfAnotherUser", R"({"USERNAME":"bob","password":{"KEY":"k"}} {"username":"alice","password":"a"})",
       "alice", "a"},
      {"EscapedNames", R"({"usern\u0061me":"\u0061lice","p\u0061ssword":"a"})", "alice", "a"},
      // Nothing inside a client entry is one, in its "password" or in any
      // other member, whichever member comes first.
      {"EntryInsideThePassword", R"({"username":"bob","password":{"username":"alice","password":"b"}})", "alice",
       "none"},
      {"TheOuterEntryIsTheOne", R"({"username":"bob","password":{"username":"alice","password":"b"}})", "bob",
       "json: the entry at line 1, column 1: a password entry must have \"key\""},
      {"EntryInsideAnotherMember", R"({"username":"bob","password":"x","note":[{"username":"alice","password":"a"}]})",
       "alice", "none"},
      {"EntryBeforeTheOuterUsername",
       R"({"password":{"key":"k","note":{"username":"alice","password":"a"}},"username":"bob"})", "alice", "none"},
      {"EntryInsideAnEntryForTheUser", R"({"username":"alice","password":"a","x":{"username":"alice","password":"b"}})",
       "alice", "a"},
      // An object without both members is none, and what is inside it can
      // be, at any depth.
      {"InsideAPasswordAlone", R"({"password":"x","users":[{"username":"alice","password":"a"}]})", "alice", "a"},
      {"InsideAUsernameAlone", R"({"username":"alice","users":{"u":{"username":"alice","password":"a"}}})", "alice",
       "a"},
      {"Deep", R"({"groups":[{"op":[[{"g":{"username":"alice","password":"a"}}]]}]})", "alice", "a"},
      {"UsernameNotAString", R"({"username":["alice"],"password":"x"} {"username":"alice","password":"a"})", "alice",
       "a"},
      // Entries that differ: the first two named, and all counted.
      {"DifferAtTheSecond",
       "{\"username\":\"bob\",\"password\":\"a\"}\n{\"username\":\"bob\",\"password\":\"b\"}\n"
       "{\"username\":\"bob\",\"password\":\"b\"}\n",
       "bob",
       "json: the entries at line 1, column 1 and line 2, column 1 differ; the file holds 3 entries for \"bob\""},
      {"DifferAtTheThird",
       "{\"username\":\"bob\",\"password\":\"a\"}\n{\"password\":\"a\",\"username\":\"bob\"}\n"
       "[{\"username\":\"bob\",\"password\":{\"key\":\"b\"}}, {\"username\":\"bob\",\"password\":\"a\"}]\n",
       "bob",
       "json: the entries at line 1, column 1 and line 3, column 2 differ; the file holds 4 entries for \"bob\""},
      {"SameInEveryForm", R"({"username":"bob","password":"a"} {"username":"bob","password":{"key":"\u0061"}})", "bob",
       "a"},
      {"FaultyAfterADifference",
       R"({"username":"bob","password":"a"} {"username":"bob","password":"b"} {"username":"bob","password":1})", "bob",
       "json: the entries at line 1, column 1 and line 1, column 35 differ; the file holds 3 entries for \"bob\""},
      {"FaultyBeforeADifference",
       R"({"username":"bob","password":"a"} {"username":"bob","password":1} {"username":"bob","password":"b"})", "bob",
       "json: the entry at line 1, column 35: \"password\" must be a string or an object, not a number"},
      // Places are the file's own, inside an entry too.
      {"NumberTooLargeInAnEntry",
       "{\"groups\":\n  [\n    {\"username\":\"alice\",\n     \"password\":{\"key\":\"x\",\"iterations\":1e999}}]}",
       "alice", "json: the entry at line 3, column 5: number too large at line 4, column 45"},
      {"NumberTooLargeElsewhere", "{\"x\":1e999,\n\"u\":[{\"username\":\"alice\",\"password\":\"a\"}]}", "alice", "a"},
  };
  for (const auto& c : cases) {
    const Search found = search(c.text, c.user);
    if (c.answer == "none") {
      EXPECT_TRUE(none(found)) << c.name << ": " << errorOf(found);
    } else if (c.answer.starts_with("json: ")) {
      EXPECT_EQ(errorOf(found), c.answer) << c.name;
    } else {
      ASSERT_TRUE(found.ok() && found.value()) << c.name << ": " << errorOf(found);
      EXPECT_EQ(found.value()->username, c.user) << c.name;
      EXPECT_EQ(base::view(found.value()->password->Key), c.answer) << c.name;
    }
  }
}

// Large objects that an entry does not use are passed over unread, but
// for those that hold a number that may be too large for a double.
TEST(EntrySearch, LargeValuesOfAnEntryAreReadAsTheSmallAre) {
  const std::string pad = R"("pad":")" + std::string(2000, 'p') + R"(")";
  const std::string large = "{" + pad + R"(,"in":{"username":"alice","password":"no"}})";
  const std::string tooLargeAfter =
      R"({"username":"alice","password":{"x":)" + large + R"(,"key":"k","iterations":1e999)";
  const struct {
    const char* name;
    std::string text;
    std::string answer;
  } cases[] = {
      {"InAMember", R"({"username":"alice","password":"a","x":[)" + large + "," + large + "]}", "a"},
      {"InThePassword", R"({"username":"alice","password":{"x":)" + large + R"(,"key":"k"}})", "k"},
      {"TooLargeAfterOne", tooLargeAfter + "}}",
       "json: the entry at line 1, column 1: number too large at line 1, column " +
           std::to_string(tooLargeAfter.size())},
      {"TooLargeInsideOne", R"({"username":"alice","password":"a","x":{"y":{"n":-2E400},)" + pad + "}}",
       "json: the entry at line 1, column 1: number too large at line 1, column 55"},
      {"ExponentInsideOne", R"({"username":"alice","password":"a","x":{"y":{"n":2e40},)" + pad + "}}", "a"},
      {"Deeper", R"({"username":"alice","password":{"key":"k","x":[{"y":[)" + large + "]}]}}", "k"},
  };
  for (const auto& c : cases) {
    const Search found = search(c.text, "alice");
    if (c.answer.starts_with("json: ")) {
      EXPECT_EQ(errorOf(found), c.answer) << c.name;
    } else {
      ASSERT_TRUE(found.ok() && found.value()) << c.name << ": " << errorOf(found);
      EXPECT_EQ(base::view(found.value()->password->Key), c.answer) << c.name;
    }
  }
}

// Objects nested as deep as the text allows, with an entry at the bottom.
TEST(EntrySearch, FindsAnEntryUnderDeepNesting) {
  const std::size_t depth = 1'000'000;
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":[)";
  text += R"({"username":"alice","password":"a"})";
  for (std::size_t i = 0; i < depth; ++i) text += "]}";
  const Search found = search(text, "alice");
  ASSERT_TRUE(found.ok() && found.value()) << errorOf(found);
  EXPECT_EQ(base::view(found.value()->password->Key), "a");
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
       "json: the entry at line 2, column 2: an entry has the members of a client entry or those of a password "
       "entry, not both: \"username\" and \"key\""},
      {R"({"username":"bob","password":null})",
       "json: the entry at line 1, column 1: \"password\" must be a string or an object, not null"},
      {R"({"username":"bob","password":"p","password":"p"})",
       "json: the entry at line 1, column 1: member \"password\" is given twice"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(search(c.text, "bob")), c.error) << c.text;
  }
}

}  // namespace
}  // namespace group::client
