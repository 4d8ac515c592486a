/*
 * Pins down, byte for byte, the text JsonWriter produces and the messages it refuses with. Two
 * tables of input and expected output feed parameterised tests: one for escaping bytes as a JSON
 * string, one for inserting a value that is already JSON. Plain tests cover integers, the commas
 * between members, and an error handed in instead of a text. Since a writer only appends to the
 * text it holds, each case starts with a writer of its own, and expected texts include whatever
 * the test wrote before the call it checks.
 */
#include "group/client/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace group::client {
namespace {

// The result includes the enclosing quotation marks, which the writer adds even for empty input.
// Taking the text moves it out of the writer, which is harmless here because the writer ends with
// the call.
std::string encodeString(std::string_view bytes) {
  JsonWriter writer;
  writer.string(bytes);
  return writer.take();
}

// The input is a std::string rather than a character pointer so that it can hold a zero byte: the
// row for it builds one with a length of 1, where a bare "\0" literal would arrive as an empty
// string.
struct StringCase {
  std::string input;
  std::string expected;  // without the enclosing quotation marks
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StringCase. It makes a failing row show its input with unprintable bytes escaped; without it
// GoogleTest would fall back to dumping the struct's raw bytes.
void PrintTo(const StringCase& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class StringEscaping : public testing::TestWithParam<StringCase> {};

TEST_P(StringEscaping, WritesExactText) {
  EXPECT_EQ(encodeString(GetParam().input), "\"" + GetParam().expected + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringEscaping,
    testing::Values(
        StringCase{"", ""}, StringCase{"plain text 0-9 ~", "plain text 0-9 ~"}, StringCase{"\"", "\\\""},
        StringCase{"\\", "\\\\"}, StringCase{"\n", "\\n"}, StringCase{"\r", "\\r"}, StringCase{"\t", "\\t"},
        StringCase{std::string(1, '\0'), "\\u0000"}, StringCase{"\b", "\\u0008"}, StringCase{"\f", "\\u000c"},
        StringCase{"\x1b", "\\u001b"}, StringCase{"\x1f", "\\u001f"}, StringCase{"\x7f", "\x7f"}, StringCase{"/", "/"},
        StringCase{"<a&b>", "\\u003ca\\u0026b\\u003e"}, StringCase{"\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
        // Their neighbours U+2027 and U+202A to U+202F are not escaped.
        StringCase{"\xe2\x80\xa7\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae\xe2\x80\xaf",
                   "\xe2\x80\xa7\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae\xe2\x80\xaf"},
        // Valid non-ASCII stays as it is, a genuine U+FFFD and the largest code point included.
        StringCase{"\xc3\xa9\xe2\x82\xac\xef\xbf\xbd\xf4\x8f\xbf\xbf",
                   "\xc3\xa9\xe2\x82\xac\xef\xbf\xbd\xf4\x8f\xbf\xbf"},
        // One \ufffd for each byte at which no valid sequence begins.
        StringCase{"\x80", "\\ufffd"},                                              // stray continuation byte
        StringCase{"\xc3", "\\ufffd"},                                              // cut off at the end
        StringCase{"\xc3x", "\\ufffdx"},                                            // cut off before ASCII
        StringCase{"\xc0\xaf", "\\ufffd\\ufffd"},                                   // overlong two-byte form
        StringCase{"\xe0\x80\xaf", "\\ufffd\\ufffd\\ufffd"},                        // overlong three-byte form
        StringCase{"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},                        // encoded surrogate
        StringCase{"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},             // above U+10FFFF
        StringCase{"\xf0\x80\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},             // overlong four-byte form, lowest
        StringCase{"\xf0\x8f\xbf\xbf", "\\ufffd\\ufffd\\ufffd\\ufffd"},             // overlong four-byte form, highest
        StringCase{"\xe0\x9f\xbf", "\\ufffd\\ufffd\\ufffd"},                        // overlong three-byte form, highest
        StringCase{"\xc1\xbf", "\\ufffd\\ufffd"},                                   // overlong two-byte form, highest
        StringCase{"\xed\xbf\xbf", "\\ufffd\\ufffd\\ufffd"},                        // encoded low surrogate
        StringCase{"\xe2\x82\x41", "\\ufffd\\ufffdA"},                              // third byte not a continuation
        StringCase{"\xf0\x9f\x98\x80\x80", "\xf0\x9f\x98\x80\\ufffd"},              // one continuation too many
        StringCase{std::string("a\xf0\x9f\x98") + "b", "a\\ufffd\\ufffd\\ufffdb"},  // four-byte form cut after three
        StringCase{"\xf0\x9f\x98", "\\ufffd\\ufffd\\ufffd"},                        // the same at the end
        StringCase{"\xf5\xff", "\\ufffd\\ufffd"}, StringCase{"\xe2\x80", "\\ufffd\\ufffd"},
        // The smallest and largest value of each width, and those next to the surrogates, are valid.
        StringCase{"\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80",
                   "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80"},
        // The user name of a client entry with every kind of escape, ending in a cut-off sequence.
        StringCase{
            "\"\\\t\n\r\b\f\x1f\x7f<>&\xe2\x80\xa8\xc3\xa9\xff\xe2\x80",
            "\\\"\\\\\\t\\n\\r\\u0008\\u000c\\u001f\x7f\\u003c\\u003e\\u0026\\u2028\xc3\xa9\\ufffd\\ufffd\\ufffd"}));

// The smallest value has no positive counterpart in 64 bits, so code that negated it before
// printing would overflow. It is also the longest text, 20 characters with its sign, and has to
// fit the buffer in integer().
TEST(JsonWriter, WritesIntegersAsPlainDigits) {
  for (const auto& [value, text] : std::initializer_list<std::pair<std::int64_t, std::string>>{
           {0, "0"},
           {4096, "4096"},
           {-3, "-3"},
           {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
           {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}}) {
    // A writer shared by the rows would keep the earlier digits: after 0, the row for 4096 would
    // read "04096".
    JsonWriter writer;
    writer.integer(value);
    EXPECT_EQ(writer.text(), text);
  }
}

// member() decides on the comma from the last byte written. "a" follows '{' and gets none, "b"
// follows the digit 1 and gets one, and "c" follows the inner '{' and again gets none, so no
// nesting depth has to be tracked. This is also why beginObject() must come before the first
// member: there has to be a last byte to look at.
TEST(JsonWriter, SeparatesMembersWithCommas) {
  JsonWriter writer;
  writer.beginObject();
  writer.member("a");
  writer.integer(1);
  writer.member("b");
  writer.beginObject();
  writer.member("c");
  writer.string("d");
  writer.endObject();
  writer.endObject();
  EXPECT_EQ(writer.text(), R"({"a":1,"b":{"c":"d"}})");
}

struct MarshaledCase {
  std::string input;
  // For a refused text this is only the part after the prefix naming the type, which the test adds
  // itself.
  std::string expected;  // the inserted text, or the error's message
  bool ok;
};

void PrintTo(const MarshaledCase& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class MarshaledText : public testing::TestWithParam<MarshaledCase> {};

// The opened object and member name put five bytes, {"v":, in front of the inserted value. They
// show that an accepted value is appended after them and that a refusal cuts back to exactly that
// point. With [1 2], for example, "[1" has already been copied when the 2 is refused, and must be
// gone afterwards.
TEST_P(MarshaledText, IsCompactedEscapedOrRefused) {
  JsonWriter writer;
  writer.beginObject();
  writer.member("v");
  // The input string converts to a successful result, so a refusal here can only come from the
  // check of the text itself.
  const base::Status status = writer.marshaled(GetParam().input, "Thing");
  if (GetParam().ok) {
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(writer.text(), "{\"v\":" + GetParam().expected);
  } else {
    // A fatal assertion, so that error() is not read from a status that reports success.
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "json: error calling MarshalJSON for type Thing: " + GetParam().expected);
    EXPECT_EQ(writer.text(), "{\"v\":") << "nothing of the refused text is kept";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MarshaledText,
    testing::Values(
        MarshaledCase{R"({"type":"pbkdf2","iterations":1})", R"({"type":"pbkdf2","iterations":1})", true},
        MarshaledCase{" {\n\t\"a\" : [ 1 , -2.5e+3, true,false ,null,{} ,[] ] }\r\n",
                      R"({"a":[1,-2.5e+3,true,false,null,{},[]]})", true},
        MarshaledCase{R"("<&>")", R"("\u003c\u0026\u003e")", true},
        MarshaledCase{"\"\xe2\x80\xa8 \xe2\x80\xa9\"", R"("\u2028 \u2029")", true},
        MarshaledCase{R"("\"\\\/\b\f\n\r\t\u00e9")", R"("\"\\\/\b\f\n\r\t\u00e9")", true},
        MarshaledCase{"\"\xc3\xa9\"", "\"\xc3\xa9\"", true}, MarshaledCase{"", "unexpected end of JSON input", false},
        MarshaledCase{"   ", "unexpected end of JSON input", false},
        MarshaledCase{R"({"a":1)", "unexpected end of JSON input", false},
        MarshaledCase{R"("abc)", "unexpected end of JSON input", false},
        MarshaledCase{"1 2", "invalid character '2' after top-level value", false},
        MarshaledCase{R"({"a" 1})", "invalid character '1' after object key", false},
        MarshaledCase{R"({a:1})", "invalid character 'a' looking for beginning of object key string", false},
        MarshaledCase{R"([1,])", "invalid character ']' looking for beginning of value", false},
        MarshaledCase{R"({"a":1,})", "invalid character '}' looking for beginning of object key string", false},
        MarshaledCase{R"([1 2])", "invalid character '2' after array element", false},
        MarshaledCase{R"({"a":1 "b":2})", "invalid character '\"' after object value", false},
        MarshaledCase{"01", "invalid character '1' after top-level value", false},
        MarshaledCase{"-", "unexpected end of JSON input", false},
        MarshaledCase{"1.", "unexpected end of JSON input", false},
        MarshaledCase{"1.e5", "invalid character 'e' after decimal point in numeric literal", false},
        MarshaledCase{"tru", "unexpected end of JSON input", false},
        MarshaledCase{"trux", "invalid character 'x' in literal", false},
        MarshaledCase{"\"a\nb\"", "invalid character 0x0a in string literal", false},
        MarshaledCase{R"("\x")", "invalid character 'x' in string escape code", false},
        MarshaledCase{R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape", false},
        MarshaledCase{"\"\xff\"", "invalid character 0xff in string literal", false},
        MarshaledCase{"\x7f", "invalid character 0x7f looking for beginning of value", false},
        // A surrogate escape must be the high half of a pair.
        MarshaledCase{R"("\uD83D\ude00 \udbff\udfff")", R"("\uD83D\ude00 \udbff\udfff")", true},
        MarshaledCase{R"("\ud800")", "unpaired surrogate \\ud800 in \\u hexadecimal character escape", false},
        MarshaledCase{R"("\uDFFF")", "unpaired surrogate \\uDFFF in \\u hexadecimal character escape", false},
        MarshaledCase{R"("\ud800\u0041")", "unpaired surrogate \\ud800 in \\u hexadecimal character escape", false},
        MarshaledCase{R"("\udc00\ud800")", "unpaired surrogate \\udc00 in \\u hexadecimal character escape", false},
        MarshaledCase{R"("\udbff\n")", "unpaired surrogate \\udbff in \\u hexadecimal character escape", false},
        MarshaledCase{R"("\ud800\u12g4")", "invalid character 'g' in \\u hexadecimal character escape", false},
        MarshaledCase{R"("\ud800)", "unexpected end of JSON input", false}));

TEST(JsonWriter, PassesOnTheErrorOfARecordsOwnEncoding) {
  JsonWriter writer;
  writer.beginObject();
  writer.member("v");
  // The error takes the place of a text, so marshaled() returns before copying anything: it puts
  // the type's name in front of the message, and the writer's text is left untouched rather than
  // cut back.
  const base::Status status = writer.marshaled(base::Error{"no key"}, "Thing");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "json: error calling MarshalJSON for type Thing: no key");
  EXPECT_EQ(writer.text(), "{\"v\":");
}

}  // namespace
}  // namespace group::client
