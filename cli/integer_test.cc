/*
 * Runs parseInteger over a table of texts, each with the value or the error it must give. One
 * parameterized test body serves all rows, and every row becomes a test of its own, so a new case
 * needs only a new row. The rows cover bases, underscores, stray characters and the 64-bit bounds,
 * and above all which error wins when a text has several faults.
 */
#include "cli/integer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace cli {
namespace {

// One row of the table. In rows that expect an error, value is a filler 0 that the test does not
// compare.
struct IntegerCase {
  std::string text;
  std::int64_t value;
  IntegerError error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// IntegerCase. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class IntegerReader : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerReader, ReadsValueOrReportsWhy) {
  const ParsedInteger parsed = parseInteger(GetParam().text);
  EXPECT_EQ(parsed.error, GetParam().error) << GetParam().text;
  // On failure the value has no meaning, so only the error is compared.
  if (GetParam().error == IntegerError::kNone) {
    EXPECT_EQ(parsed.value, GetParam().value) << GetParam().text;
  }
}

constexpr IntegerError kOk = IntegerError::kNone;
constexpr IntegerError kSyntax = IntegerError::kSyntax;
constexpr IntegerError kRange = IntegerError::kRange;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// The signed maximum, 2^63 - 1; the constant of the same name inside parseInteger is the unsigned
// one, 2^64 - 1.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Several rows pin the order of the checks. 18446744073709551615 fits the unsigned accumulator and
// fails only at the signed bound, so a trailing 'x' is still reached and gives a syntax error; one
// more in the last digit overflows first and gives a range error. After "0b" and 64 ones the
// accumulator is full, yet the 2 is a syntax error because a digit is held against the base before
// overflow is tested. "_9223372036854775808" is a syntax error because underscores are judged
// before the signed bound, while "_99999999999999999999" overflows during reading and never gets
// that far.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerReader,
    testing::Values(IntegerCase{"0", 0, kOk}, IntegerCase{"4096", 4096, kOk}, IntegerCase{"+7", 7, kOk},
                    IntegerCase{"-7", -7, kOk}, IntegerCase{"-0", 0, kOk},
                    // Bases and their prefixes.
                    IntegerCase{"0x10", 16, kOk}, IntegerCase{"0XfF", 255, kOk}, IntegerCase{"010", 8, kOk},
                    IntegerCase{"0o17", 15, kOk}, IntegerCase{"0O17", 15, kOk}, IntegerCase{"0b101", 5, kOk},
                    IntegerCase{"0B11", 3, kOk}, IntegerCase{"-0x10", -16, kOk}, IntegerCase{"00", 0, kOk},
                    IntegerCase{"08", 0, kSyntax}, IntegerCase{"0x", 0, kSyntax}, IntegerCase{"0b", 0, kSyntax},
                    IntegerCase{"0b2", 0, kSyntax}, IntegerCase{"0o8", 0, kSyntax}, IntegerCase{"0xg", 0, kSyntax},
                    IntegerCase{"1a", 0, kSyntax},
                    // Underscores.
                    IntegerCase{"1_000", 1000, kOk}, IntegerCase{"0x_ff", 255, kOk}, IntegerCase{"0_7", 7, kOk},
                    IntegerCase{"-1_0", -10, kOk}, IntegerCase{"_1", 0, kSyntax}, IntegerCase{"1_", 0, kSyntax},
                    IntegerCase{"1__0", 0, kSyntax}, IntegerCase{"0x_", 0, kSyntax}, IntegerCase{"+_1", 0, kSyntax},
                    // Signs, blanks and other characters.
                    IntegerCase{"", 0, kSyntax}, IntegerCase{"+", 0, kSyntax}, IntegerCase{"-", 0, kSyntax},
                    IntegerCase{"--1", 0, kSyntax}, IntegerCase{" 1", 0, kSyntax}, IntegerCase{"1 ", 0, kSyntax},
                    IntegerCase{"1.0", 0, kSyntax}, IntegerCase{"\xef\xbc\x91", 0, kSyntax},
                    // The 64-bit bounds.
                    IntegerCase{"9223372036854775807", kMax, kOk}, IntegerCase{"-9223372036854775808", kMin, kOk},
                    IntegerCase{"0x7fffffffffffffff", kMax, kOk}, IntegerCase{"-0x8000000000000000", kMin, kOk},
                    IntegerCase{"9223372036854775808", 0, kRange}, IntegerCase{"-9223372036854775809", 0, kRange},
                    IntegerCase{"18446744073709551615", 0, kRange}, IntegerCase{"18446744073709551616", 0, kRange},
                    IntegerCase{"0xffffffffffffffff", 0, kRange}, IntegerCase{"0x10000000000000000", 0, kRange},
                    // Reading goes from the left: a bad character is a syntax error where it stands, and
                    // digits past 2^64 - 1 are a range error at once, whatever follows them.
                    IntegerCase{"18446744073709551616x", 0, kRange}, IntegerCase{"18446744073709551615x", 0, kSyntax},
                    IntegerCase{"18446744073709551615 ", 0, kSyntax}, IntegerCase{"184467440737095516150", 0, kRange},
                    IntegerCase{"0xffffffffffffffffg", 0, kSyntax}, IntegerCase{"0xfffffffffffffffff", 0, kRange},
                    IntegerCase{"0b" + std::string(64, '1') + "2", 0, kSyntax},
                    IntegerCase{"x99999999999999999999", 0, kSyntax}, IntegerCase{"1x99999999999999999999", 0, kSyntax},
                    // Misplaced underscores are judged only after the last character.
                    IntegerCase{"99999999999999999999_", 0, kRange}, IntegerCase{"_99999999999999999999", 0, kRange},
                    IntegerCase{"1__99999999999999999999", 0, kRange}, IntegerCase{"-_99999999999999999999", 0, kRange},
                    IntegerCase{"_1x", 0, kSyntax}, IntegerCase{"1_x", 0, kSyntax},
                    IntegerCase{"_18446744073709551615", 0, kSyntax}, IntegerCase{"_9223372036854775808", 0, kSyntax}));

}  // namespace
}  // namespace cli
