/*
 * Runs decodeEntry over tables of JSON texts and checks each result whole: the kind, user name and
 * password fields on success, the exact message or the fault's kind on failure. One parameterized
 * suite holds the password entries that decode and another those that fail. Plain tests below them
 * cover client entries, the choice of kind, very deep nesting, the byte order mark and the line
 * drawn around kNotJson. The tests share no mutable state, only constant messages and the
 * ErrorCase type, so they can run in any order. Since messages are compared in full, a change of
 * wording, column or fault precedence in the reader shows up here.
 */
#include "group/client/entry_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/password_fields.h"

namespace group::client {
namespace {

// One text that must decode, with the fields it must give.
struct DecodeCase {
  // Becomes part of the test's name through the generator at the end of the table, so it must be
  // unique there and hold only ASCII letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::string text;
  // Filled by position: type, hash, key, salt, iterations. A plain {} expects four empty strings
  // and zero iterations, so a member left out of the text and one given as "" are expected alike.
  RawPassword expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Without it a case would be printed as the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Carries no state; it only ties the suite to its parameter type, and the tests read the case
// through GetParam().
class PasswordDecoding : public testing::TestWithParam<DecodeCase> {};

// Each text must come out as a password entry, whether it was a bare string or an object.
TEST_P(PasswordDecoding, GivesTheRecord) {
  const DecodedEntry entry = decodeEntry(GetParam().text);
  // ASSERT rather than EXPECT, because value() below needs a success. The streamed error() is
  // evaluated only when the assertion fails, that is, when there is an error to read.
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  EXPECT_EQ(entry.value().kind, EntryKind::kPassword);
  // Guards the dereference in the next step.
  ASSERT_TRUE(entry.value().password.has_value());
  test::expectSameFields(*entry.value().password, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordDecoding,
    testing::Values(
        DecodeCase{"Full",
                   R"({"type":"pbkdf2","hash":"sha-256","key":"00ff","salt":"0a0b","iterations":4096})",
                   {"pbkdf2", "sha-256", "00ff", "0a0b", 4096}},
        DecodeCase{"BareKey", R"("k\u003c1\u003e")", {"", "", "k<1>", "", 0}}, DecodeCase{"EmptyString", R"("")", {}},
        DecodeCase{"EmptyKey", R"({"key":""})", {}},
        DecodeCase{"AnyOrderAndWhitespace",
                   " \t\r\n{ \"iterations\" : -3 ,\n\"key\":\"k\" , \"type\" : \"t\" } \n",
                   {"t", "", "k", "", -3}},
        DecodeCase{
            "AnyEscapes",
            R"({"key":"\"\\\/\b\f\n\r\t\u0000\u00e9\u2028\ud83d\ude00","salt":"é"})",
            {"", "", std::string("\"\\/\b\f\n\r\t") + '\0' + "\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80", "\xc3\xa9", 0}},
        DecodeCase{"Int64Limits", R"({"key":"","iterations":-9223372036854775808})", {"", "", "", "", INT64_MIN}},
        DecodeCase{"Int64Max", R"({"iterations":9223372036854775807,"key":""})", {"", "", "", "", INT64_MAX}},
        DecodeCase{"NegativeZero", R"({"iterations":-0,"key":""})", {}},
        // Too small for a double is zero, not too large.
        DecodeCase{
            "NumbersTooSmallForADouble", R"({"x":[1e-999,-4.9e-325,0.0e99999],"key":"k"})", {"", "", "k", "", 0}},
        DecodeCase{"UnknownMembersOfEveryKindIgnored",
                   R"({"x":null,"y":[1,{"key":"no"},[2.5e9]],"z":{"key":"no","type":{}},"w":true,"v":1.5,)"
                   R"("u":18446744073709551616,"key":"yes","usernames":"u","pass word":"p","kéy":1})",
                   {"", "", "yes", "", 0}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// One text that must fail, with its whole message. The client entry errors further down use it
// too, in a plain loop.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Decided by how the number is written, not by its value: 1.0 and 1e3 are whole numbers and still
// get this message. A number too large for a double, such as -1.5E+309, is reported as that
// instead.
const std::string kNotAnInteger =
    "json: \"iterations\" must be an integer, not a number with a fraction or an exponent";
// Expected one step past either limit, at 9223372036854775808 and -9223372036854775809, and at
// 18446744073709551616, which is 2^64 and would wrap to 0 in unsigned 64-bit arithmetic.
const std::string kOutOfRange = "json: \"iterations\" is outside the signed 64-bit range";
// Concerns the member's presence, not its content: {"key":""} decodes, while {} and
// {"type":"bcrypt"} give this message. A client entry's inner password object gets the same words.
const std::string kNoKey = "json: a password entry must have \"key\"";

// A fixture of its own, since its parameter type differs from that of PasswordDecoding.
class PasswordDecodingErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(PasswordDecodingErrors, NameTheCause) {
  const DecodedEntry entry = decodeEntry(GetParam().text);
  // error() is meaningful only on a failed result, so the test stops here if the text decoded.
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordDecodingErrors,
    testing::Values(
        ErrorCase{"Empty", "", "json: no value: the entry is empty"},
        ErrorCase{"Blank", " \t\r\n", "json: no value: the entry is empty"},
        ErrorCase{"TwoValues", R"("a" "b")",
                  "json: parse error at line 1, column 5: invalid character after top-level value"},
        ErrorCase{"TrailingComma", R"({"key":"k",})",
                  "json: parse error at line 1, column 12: invalid character looking for beginning of object key "
                  "string"},
        ErrorCase{"SingleQuotes", "'k'",
                  "json: parse error at line 1, column 1: invalid character looking for beginning of value"},
        // A line feed ends its line: it is the last byte of line 1.
        ErrorCase{"RawControlCharacter", "\"a\nb\"",
                  "json: parse error at line 1, column 3: invalid character in string literal"},
        ErrorCase{"FaultOnTheSecondLine", "{\n\"key\":\"k\"\n,}",
                  "json: parse error at line 3, column 2: invalid character looking for beginning of object key "
                  "string"},
        // Line feeds count the lines; a carriage return before one is the
        // last byte of its line.
        ErrorCase{"CrLfLines", "{\r\n\"key\":\r\n}",
                  "json: parse error at line 3, column 1: invalid character looking for beginning of value"},
        ErrorCase{"InvalidUtf8", "\"a\xff\"",
                  "json: parse error at line 1, column 3: invalid character in string literal"},
        // At the sequence's first byte.
        ErrorCase{"EncodedSurrogate", "\"\xed\xa0\x80\"",
                  "json: parse error at line 1, column 2: invalid character in string literal"},
        ErrorCase{"CutOffSequence",
                  "\"ab\xe2\x82"
                  "A\"",
                  "json: parse error at line 1, column 4: invalid character in string literal"},
        ErrorCase{"BadEscape", R"("a\x")",
                  "json: parse error at line 1, column 4: invalid character in string escape code"},
        ErrorCase{"BadHexDigit", R"("\u12g4")",
                  "json: parse error at line 1, column 6: invalid character in \\u hexadecimal character escape"},
        // At the backslash of the half without its pair.
        ErrorCase{"LoneHighSurrogate", R"({"key":"\ud800"})",
                  "json: parse error at line 1, column 9: unpaired surrogate in \\u hexadecimal character escape"},
        ErrorCase{"LoneLowSurrogate", R"("\udc00")",
                  "json: parse error at line 1, column 2: unpaired surrogate in \\u hexadecimal character escape"},
        ErrorCase{"CutOff", R"({"key":"k")", "json: parse error at line 1, column 11: unexpected end of JSON input"},
        ErrorCase{"CutOffLiteral", R"({"x":tru)",
                  "json: parse error at line 1, column 9: unexpected end of JSON input"},
        ErrorCase{"MissingColon", R"({"key" "k"})",
                  "json: parse error at line 1, column 8: invalid character after object key"},
        ErrorCase{"MissingComma", R"({"key":"k" "type":"t"})",
                  "json: parse error at line 1, column 12: invalid character after object value"},
        ErrorCase{"LeadingZero", R"({"iterations":01,"key":""})",
                  "json: parse error at line 1, column 16: invalid character after object value"},
        ErrorCase{"BadNumber", R"({"x":[-],"key":""})",
                  "json: parse error at line 1, column 8: invalid character in numeric literal"},
        ErrorCase{"NoDigitAfterPoint", R"({"x":1.e5})",
                  "json: parse error at line 1, column 8: invalid character after decimal point in numeric literal"},
        ErrorCase{"NoExponentDigit", R"({"x":1e+})",
                  "json: parse error at line 1, column 9: invalid character in exponent of numeric literal"},
        ErrorCase{"BrokenLiteral", R"({"x":nul,"key":""})",
                  "json: parse error at line 1, column 9: invalid character in literal"},
        ErrorCase{"HalfAByteOrderMark", "\xef\xbb\"k\"",
                  "json: parse error at line 1, column 1: invalid character looking for beginning of value"},
        ErrorCase{"Null", "null", "json: a password entry must be a string or an object, not null"},
        ErrorCase{"Number", "42", "json: a password entry must be a string or an object, not a number"},
        ErrorCase{"Array", R"(["k"])", "json: a password entry must be a string or an object, not an array"},
        ErrorCase{"KeyNumber", R"({"key":1})", "json: \"key\" must be a string, not a number"},
        ErrorCase{"TypeNull", R"({"type":null})", "json: \"type\" must be a string, not null"},
        ErrorCase{"HashObject", R"({"hash":{}})", "json: \"hash\" must be a string, not an object"},
        ErrorCase{"SaltBoolean", R"({"salt":false})", "json: \"salt\" must be a string, not a boolean"},
        ErrorCase{"IterationsString", R"({"iterations":"1"})", "json: \"iterations\" must be an integer, not a string"},
        ErrorCase{"IterationsArray", R"({"iterations":[1]})", "json: \"iterations\" must be an integer, not an array"},
        ErrorCase{"IterationsFraction", R"({"iterations":1.0})", kNotAnInteger},
        ErrorCase{"IterationsExponent", R"({"iterations":1e3})", kNotAnInteger},
        ErrorCase{"IterationsCapitalExponent", R"({"iterations":1E3})", kNotAnInteger},
        ErrorCase{"IterationsAboveInt64", R"({"iterations":9223372036854775808})", kOutOfRange},
        ErrorCase{"IterationsBelowInt64", R"({"iterations":-9223372036854775809})", kOutOfRange},
        ErrorCase{"IterationsAboveUint64", R"({"iterations":18446744073709551616})", kOutOfRange},
        ErrorCase{"KeyTwice", R"({"key":"a","key":"a"})", "json: member \"key\" is given twice"},
        ErrorCase{"UnknownMemberTwice", R"({"note":1,"key":"a","note":2})",
                  "json: a member that entries do not have is given twice"},
        ErrorCase{"FaultInsideAnUnknownMember", R"({"x":[1,}],"key":"k"})",
                  "json: parse error at line 1, column 9: invalid character looking for beginning of value"},
        ErrorCase{"BareWordNotQuoted", "s3cret",
                  "json: parse error at line 1, column 1: invalid character looking for beginning of value"},
        // Too large for a double, at the number's last byte, wherever it is;
        // first among a number's faults.
        ErrorCase{"NumberTooLarge", R"({"x":1e999,"key":"k"})", "json: number too large at line 1, column 10"},
        ErrorCase{"DigitsTooLarge", "{\"x\":[" + std::string(310, '9') + "],\"key\":\"k\"}",
                  "json: number too large at line 1, column 316"},
        ErrorCase{"IterationsTooLarge", R"({"key":"k","iterations":-1.5E+309})",
                  "json: number too large at line 1, column 33"},
        ErrorCase{"TopLevelTooLarge", "1e400", "json: number too large at line 1, column 5"},
        // A text that is not JSON is told so, whatever its first token;
        // of the other faults, the first in the text.
        ErrorCase{"NotJsonAfterNull", "nullable",
                  "json: parse error at line 1, column 5: invalid character after top-level value"},
        ErrorCase{"NotJsonAfterAnArrayBegins", "[",
                  "json: parse error at line 1, column 2: unexpected end of JSON input"},
        ErrorCase{"NotJsonAfterABoolean", "true false",
                  "json: parse error at line 1, column 6: invalid character after top-level value"},
        ErrorCase{"NotJsonAfterAKeyOfTheWrongType", R"({"key":1x})",
                  "json: parse error at line 1, column 9: invalid character after object value"},
        ErrorCase{"NotJsonAfterANumberTooLarge", R"({"x":1e999,)",
                  "json: parse error at line 1, column 12: unexpected end of JSON input"},
        ErrorCase{"NumberTooLargeBeforeAKeyOfTheWrongType", R"({"x":1e999,"key":1})",
                  "json: number too large at line 1, column 10"},
        ErrorCase{"KeyOfTheWrongTypeBeforeANumberTooLarge", R"({"key":1,"x":1e999})",
                  "json: \"key\" must be a string, not a number"},
        ErrorCase{"NoKey", "{}", kNoKey}, ErrorCase{"NoKeyOnlyUnknownMembers", R"({"x":1})", kNoKey},
        ErrorCase{"NoKeyOnlyType", R"({"type":"bcrypt"})", kNoKey},
        // Only the name expected is quoted: the one given is the entry's own.
        ErrorCase{"TypeInCapitals", R"({"Type":"pbkdf2","key":"k"})",
                  "json: a member's name differs from \"type\" in letter case alone"},
        ErrorCase{"KeyInCapitals", R"({"KEY":"k"})", "json: a member's name differs from \"key\" in letter case alone"},
        ErrorCase{"PasswordInCapitals", R"({"key":"k","Password":"p"})",
                  "json: a member's name differs from \"password\" in letter case alone"},
        ErrorCase{"BothKinds", R"({"username":"u","key":"k"})",
                  "json: an entry has the members of a client entry or those of a password entry, not both: "
                  "\"username\" and \"key\""},
        ErrorCase{"BothKindsPasswordFirst", R"({"type":"bcrypt","key":"k","password":"p"})",
                  "json: an entry has the members of a client entry or those of a password entry, not both: "
                  "\"password\" and \"type\""},
        ErrorCase{"SaltFraction", R"({"key":"k","salt":1.5})", "json: \"salt\" must be a string, not a number"},
        ErrorCase{"KeyFraction", R"({"key":2.5})", "json: \"key\" must be a string, not a number"},
        ErrorCase{"TypeExponent", R"({"key":"k","type":1e0})", "json: \"type\" must be a string, not a number"},
        ErrorCase{"HashFraction", R"({"key":"k","hash":-0.5})", "json: \"hash\" must be a string, not a number"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Puts the password before the user name, so the result can't depend on member order. The inner
// "username" is merely an unknown member of the password object: it must neither replace the outer
// one nor count as mixing the two kinds. The "password" inside "note" must not count as a second
// one.
TEST(ClientEntryDecoding, GivesTheUserAndThePassword) {
  const DecodedEntry entry =
      decodeEntry(R"({"password":{"key":"k","type":"bcrypt","username":"inner"},)"
                  R"("note":{"password":"no"},"username":"a\"\\\t\n\r\b\f\u001f\u007f<>&\u2028é"})");
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  EXPECT_EQ(entry.value().kind, EntryKind::kClient);
  // U+2028 is written as an escape and é as raw bytes in the text; both must arrive as UTF-8, e2
  // 80 a8 and c3 a9.
  EXPECT_EQ(entry.value().username, "a\"\\\t\n\r\b\f\x1f\x7f<>&\xe2\x80\xa8\xc3\xa9");
  ASSERT_TRUE(entry.value().password.has_value());
  test::expectSameFields(*entry.value().password, RawPassword{"bcrypt", "", "k", "", 0});
}

// The faults inside "password" carry the same messages as in a password entry standing alone, with
// no mention of the outer member.
TEST(ClientEntryDecoding, Errors) {
  // Some texts hold two faults, and the earlier one must be told. {"password":{"iterations":2.5}}
  // also lacks "key", but that can be known only at the closing brace, after the number was
  // refused. Likewise the second "password" in PasswordTwice is refused as a repeat, not for its
  // empty object.
  const ErrorCase cases[] = {
      {"PasswordNull", R"({"password":null})", "json: \"password\" must be a string or an object, not null"},
      {"PasswordArray", R"({"password":[]})", "json: \"password\" must be a string or an object, not an array"},
      {"UsernameNumber", R"({"username":7,"password":"p"})", "json: \"username\" must be a string, not a number"},
      {"UsernameTwice", R"({"username":"a","username":"b"})", "json: member \"username\" is given twice"},
      {"PasswordTwice", R"({"password":"a","password":{}})", "json: member \"password\" is given twice"},
      {"InnerKeyTwice", R"({"password":{"key":"a","key":"b"}})", "json: member \"key\" is given twice"},
      {"InnerIterations", R"({"password":{"iterations":2.5}})", kNotAnInteger},
      {"InnerType", R"({"password":{"type":1,"key":"k"}})", "json: \"type\" must be a string, not a number"},
      {"InnerSaltFraction", R"({"password":{"key":"k","salt":0.5}})", "json: \"salt\" must be a string, not a number"},
      {"UsernameFraction", R"({"username":1.5})", "json: \"username\" must be a string, not a number"},
      {"InnerNoKey", R"({"username":"u","password":{"type":"bcrypt"}})", kNoKey},
      {"InnerKeyInCapitals", R"({"password":{"Key":"k"}})",
       "json: a member's name differs from \"key\" in letter case alone"},
      {"UsernameInCapitals", R"({"USERNAME":"u","password":"p"})",
       "json: a member's name differs from \"username\" in letter case alone"},
  };
  for (const ErrorCase& c : cases) {
    const DecodedEntry entry = decodeEntry(c.text);
    // Ends the whole test at the first text that decodes, while a wrong message below lets the
    // remaining cases run. The streamed name is what tells the cases of the loop apart.
    ASSERT_FALSE(entry.ok()) << c.name;
    EXPECT_EQ(entry.error().message, c.message) << c.name;
  }
}

// The kind comes from the outermost members alone, and unknown ones such as "note" have no say in
// it, even when they come first or contain "username".
TEST(EntryDecoding, DecidesTheKindByTheMembers) {
  struct Case {
    std::string text;
    EntryKind kind;
    const char* username;
    // Empty when the entry must come without a password, which is allowed for a client entry that
    // has only "username".
    std::optional<RawPassword> password;
  };
  // A client entry may lack either member: without "username" the name is expected empty, without
  // "password" the optional is. The last text is a bare string, so "username" there is the key
  // itself and not a member's name.
  const Case cases[] = {
      {R"({"username":"u","password":"p"})", EntryKind::kClient, "u", RawPassword{"", "", "p", "", 0}},
      {R"({"password":{"key":"k"},"note":1})", EntryKind::kClient, "", RawPassword{"", "", "k", "", 0}},
      {R"( {"username":"u"} )", EntryKind::kClient, "u", std::nullopt},
      {R"({"type":"pbkdf2","key":"00","note":{"username":"u"}})", EntryKind::kPassword, "",
       RawPassword{"pbkdf2", "", "00", "", 0}},
      {R"({"note":[],"key":"k"})", EntryKind::kPassword, "", RawPassword{"", "", "k", "", 0}},
      {R"("username")", EntryKind::kPassword, "", RawPassword{"", "", "username", "", 0}},
  };
  for (const Case& c : cases) {
    const DecodedEntry entry = decodeEntry(c.text);
    ASSERT_TRUE(entry.ok()) << c.text << ": " << entry.error().message;
    EXPECT_EQ(entry.value().kind, c.kind) << c.text;
    EXPECT_EQ(entry.value().username, c.username) << c.text;
    // Once both sides agree on whether there is a password, testing c.password alone is enough to
    // guard both dereferences below.
    ASSERT_EQ(entry.value().password.has_value(), c.password.has_value()) << c.text;
    if (c.password) test::expectSameFields(*entry.value().password, *c.password);
  }
}

// Members nobody reads are passed over without recursion, however deep.
TEST(EntryDecoding, PassesOverDeepValues) {
  // A million arrays inside one another. A reader that called itself once per level would need a
  // million stack frames here and would most likely overflow the stack.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const DecodedEntry entry = decodeEntry(R"({"x":)" + deep + R"(,"key":"k"})");
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  EXPECT_EQ(base::view(entry.value().password->Key), "k");
  // Drops the last bracket, so the outermost array is still open when the brace comes. {"x": takes
  // 5 bytes and the brackets 1,999,999, which puts the brace at byte 2,000,005. The fault also
  // shows that the depth is counted exactly and not just skipped over.
  EXPECT_EQ(decodeEntry(R"({"x":)" + deep.substr(0, deep.size() - 1) + "}").error().message,
            "json: parse error at line 1, column 2000005: invalid character after array element");
}

TEST(EntryDecoding, PassesOverAByteOrderMarkAtTheStart) {
  const DecodedEntry entry = decodeEntry("\xef\xbb\xbf\"k\"");
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  EXPECT_EQ(base::view(entry.value().password->Key), "k");
  // After a space the same three bytes are an ordinary fault, placed at the first of them, column
  // 2. The mark is passed over only as the very first bytes of the text.
  EXPECT_EQ(decodeEntry(" \xef\xbb\xbf\"k\"").error().message,
            "json: parse error at line 1, column 2: invalid character looking for beginning of value");
}

// Whether the text is no JSON at all, as a password given in the entry's
// place mostly is.
TEST(EntryDecoding, TellsTextThatIsNoJson) {
  // True needs a fault where a value was due and no string before it: [1,x] qualifies, ["a",x]
  // does not, because "a" was read first. In {x} a member's name was due, not a value, and in -x
  // the fault lies within a number. "nullable" starts with a complete null, so its fault comes
  // after a value, whereas "nul" breaks off inside one. A bare ] or the end of the text, as in
  // [1,] and [, does not count either.
  const std::pair<std::string, bool> cases[] = {{"hunter2", true},
                                                {" \tpass word", true},
                                                {"[x]", true},
                                                {"[1,x]", true},
                                                {"nul", true},
                                                {"tru e", true},
                                                {"\xc3\xa9t\xc3\xa9", true},
                                                {"nullable", false},
                                                {"123456", false},
                                                {"-x", false},
                                                {"{x}", false},
                                                {"[\"a\",x]", false},
                                                {"[1,]", false},
                                                {"\"x", false},
                                                {"\xef\xbbx", false},
                                                {R"({"key":x})", false},
                                                {"[", false},
                                                {"[hunter2", true}};
  for (const auto& [text, expected] : cases) {
    const DecodedEntry entry = decodeEntry(text);
    ASSERT_FALSE(entry.ok()) << text;
    // Compared as a bool, so each case states only whether the kind is kNotJson; the messages for
    // such texts are checked in the tables above.
    EXPECT_EQ(entry.error().kind == EntryError::Kind::kNotJson, expected) << text;
  }
}

}  // namespace
}  // namespace group::client
