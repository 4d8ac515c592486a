/*
 * Checks the exact JSON text written for password and client entries. A table of field values goes
 * through three routes that must agree: MarshalJSON, marshal of the entry, and marshal of a client
 * entry that points to it. Separate tests cover RawPassword, which has no shorthand, and a
 * ClientPattern with members left out.
 */
#include "group/client/password.h"

#include <gtest/gtest.h>

#include "testing/password_fields.h"

namespace group::client {
namespace {

struct ShapeCase {
  const char* name;
  RawPassword fields;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShapeCase. Failures then show the row's name instead of a dump of the object.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class PasswordShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(PasswordShapes, BareAndInsideClientEntry) {
  const ShapeCase& c = GetParam();
  const Password record = test::password(c.fields);
  const base::Result<std::string> own = record.MarshalJSON();
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own.value(), c.expected);

  const base::Result<std::string> bare = marshal(record);
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare.value(), c.expected);

  // The text expected alone is spliced in unchanged, so both the shorthand string and the object
  // must nest without being quoted or escaped a second time.
  const base::Result<std::string> client = marshal(ClientPattern{"bob", &record});
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(client.value(), R"({"username":"bob","password":)" + c.expected + "}");
}

// Key stands alone as a string only when the other four fields are empty or zero; the rows with
// just one of them set show that each forces the object form. Iterations is tested against zero,
// not for sign, so -3 is written. The expected texts are raw literals, so their backslashes belong
// to the JSON. Row names become test names, and must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordShapes,
    testing::Values(ShapeCase{"Pbkdf2",
                              {"pbkdf2", "sha-256", "00ff", "0a0b", 4096},
                              R"({"type":"pbkdf2","hash":"sha-256","key":"00ff","salt":"0a0b","iterations":4096})"},
                    ShapeCase{"Bcrypt", {"bcrypt", "", "$2a$10$abc", "", 0}, R"({"type":"bcrypt","key":"$2a$10$abc"})"},
                    ShapeCase{"KeyOnly", {"", "", "k<1>", "", 0}, R"("k\u003c1\u003e")"},
                    ShapeCase{"AllEmpty", {}, R"("")"},
                    ShapeCase{"TypeWithEmptyKey", {"pbkdf2", "", "", "", 0}, R"({"type":"pbkdf2","key":""})"},
                    ShapeCase{"IterationsOnly", {"", "", "", "", 7}, R"({"key":"","iterations":7})"},
                    ShapeCase{"NegativeIterations", {"", "", "k", "", -3}, R"({"key":"k","iterations":-3})"},
                    ShapeCase{"SaltOnly", {"", "", "k", "ab", 0}, R"({"key":"k","salt":"ab"})"},
                    ShapeCase{"HashOnly", {"", "sha-256", "k", "", 0}, R"({"hash":"sha-256","key":"k"})"},
                    ShapeCase{"EscapedFields",
                              {"a\"b", "\n", "\xff", "<", 1},
                              R"({"type":"a\"b","hash":"\n","key":"\ufffd","salt":"\u003c","iterations":1})"}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// The same lone key that a Password writes as "k" stays an object here.
TEST(RawPassword, IsAlwaysWrittenMemberByMember) {
  const base::Result<std::string> keyOnly = marshal(RawPassword{"", "", "k", "", 0});
  ASSERT_TRUE(keyOnly.ok());
  EXPECT_EQ(keyOnly.value(), R"({"key":"k"})");

  const base::Result<std::string> full = marshal(RawPassword{"t", "h", "k", "s", -1});
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.value(), R"({"type":"t","hash":"h","key":"k","salt":"s","iterations":-1})");
}

// An empty user name and a null password pointer each drop their member, and with both absent an
// empty object remains. The password here has only a key, so it nests as a plain string.
TEST(ClientPattern, LeavesOutEmptyMembers) {
  const Password password = test::password({"", "", "k", "", 0});
  const base::Result<std::string> noUser = marshal(ClientPattern{"", &password});
  ASSERT_TRUE(noUser.ok());
  EXPECT_EQ(noUser.value(), R"({"password":"k"})");

  const base::Result<std::string> nothing = marshal(ClientPattern{"", nullptr});
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(nothing.value(), "{}");

  const base::Result<std::string> userOnly = marshal(ClientPattern{"a&b", nullptr});
  ASSERT_TRUE(userOnly.ok());
  EXPECT_EQ(userOnly.value(), R"({"username":"a\u0026b"})");
}

}  // namespace
}  // namespace group::client
