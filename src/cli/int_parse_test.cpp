/*
 * Checks ParseInt64 against a table of inputs, and checks the two message words. Each row's result
 * is compared as a whole std::expected, so a refusal has to carry the right IntError as well as
 * fail. The table runs from accepted forms through malformed text to numbers that do not fit, and
 * its last rows pin which error wins when a text is both too long and malformed.
 */
#include "cli/int_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace cli {
namespace {

struct IntCase {
  std::string_view text;
  // Either the parsed value or the error, so one comparison covers success and failure alike; a
  // plain number in a row converts to the success side.
  std::expected<int64_t, IntError> want;
};

constexpr auto kSyntax = IntError::kSyntax;
constexpr auto kRange = IntError::kRange;

TEST(ParseInt64Test, AcceptsTheGrammarAndRefusesTheRest) {
  // The range rows fail at different points. 9223372036854775808 fits in 64 unsigned bits and is
  // refused by the signed limit. For 18446744073709551616, n is 1844674407370955161 before the
  // last digit, just under the cutoff; times ten plus 6 wraps round to 0, and the wrap is what
  // gives kRange.
  const IntCase cases[] = {
      {"0", 0},
      {"2", 2},
      {"+7", 7},
      {"-1", -1},
      {"-0", 0},
      {"010", 8},
      {"-010", -8},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"0B101", 5},
      {"0x1f", 31},
      {"0XaBc", 0xabc},
      {"1_000", 1000},
      {"0x_1", 1},
      {"0b_1_0", 2},
      {"0_7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-0x8000000000000000", INT64_MIN},
      {"0x7fff_ffff_ffff_ffff", INT64_MAX},

      {"", std::unexpected(kSyntax)},
      {"+", std::unexpected(kSyntax)},
      {"-", std::unexpected(kSyntax)},
      {"08", std::unexpected(kSyntax)},
      {"09", std::unexpected(kSyntax)},
      {"0b2", std::unexpected(kSyntax)},
      {"0x", std::unexpected(kSyntax)},
      {"0xg", std::unexpected(kSyntax)},
      {"0x_", std::unexpected(kSyntax)},
      {"1__0", std::unexpected(kSyntax)},
      {"_1", std::unexpected(kSyntax)},
      {"1_", std::unexpected(kSyntax)},
      {"-_1", std::unexpected(kSyntax)},
      {"0_", std::unexpected(kSyntax)},
      {"0x1__f", std::unexpected(kSyntax)},
      {"1e3", std::unexpected(kSyntax)},
      {"1.5", std::unexpected(kSyntax)},
      {" 1", std::unexpected(kSyntax)},
      {"1 ", std::unexpected(kSyntax)},
      {"--1", std::unexpected(kSyntax)},
      {"+-1", std::unexpected(kSyntax)},
      {"\xd9\xa3", std::unexpected(kSyntax)},  // ARABIC-INDIC DIGIT THREE

      {"9223372036854775808", std::unexpected(kRange)},
      {"-9223372036854775809", std::unexpected(kRange)},
      {"18446744073709551616", std::unexpected(kRange)},
      {"-99999999999999999999999", std::unexpected(kRange)},
      {"0x1_0000_0000_0000_0000", std::unexpected(kRange)},
      // Overflow is noticed before a later bad character or misplaced underscore.
      {"99999999999999999999x", std::unexpected(kRange)},
      {"99999999999999999999__9", std::unexpected(kRange)},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows all the failing texts.
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInt64(c.text), c.want) << "text: \"" << c.text << "\"";
  }
}

// The words end up inside option errors: the test of -keep-newest=-1 expects a line ending in
// "parse error".
TEST(ParseInt64Test, ErrorWords) {
  EXPECT_EQ(IntErrorText(IntError::kSyntax), "parse error");
  EXPECT_EQ(IntErrorText(IntError::kRange), "value out of range");
}

}  // namespace
}  // namespace cli
