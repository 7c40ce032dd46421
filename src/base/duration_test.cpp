// The duration grammar and written form as tables of named cases: the edges of the
// 64-bit range, every unit spelling, and forms that look right but are not.
#include "base/duration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace base {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr nanoseconds kLongest{std::numeric_limits<int64_t>::max()};
// One further from zero than kLongest, so 9223372036854775808ns is a valid length only behind a
// minus sign.
constexpr nanoseconds kMostNegative{std::numeric_limits<int64_t>::min()};

// Each number and unit pair is scaled and added, in any order and with repeats: "5.6s" is 5 * 10^9
// plus 6 * (10^9 / 10) ns. Of the 21 fraction digits in "0.830103483285477580700h" the first 19
// count; the last two must still be consumed, or they would stand where the unit is expected.
TEST(ParseDurationTest, AcceptedTexts) {
  struct Case {
    std::string_view text;
    nanoseconds length;
  } const cases[] = {
      {"0", nanoseconds(0)},
      {"-0", nanoseconds(0)},
      {"+0", nanoseconds(0)},
      {"0s", nanoseconds(0)},
      {"5s", seconds(5)},
      {"1478s", seconds(1478)},
      {"-5s", seconds(-5)},
      {"+5s", seconds(5)},
      {"5.0s", seconds(5)},
      {"5.6s", milliseconds(5600)},
      {"1.5s", milliseconds(1500)},
      {"5.s", seconds(5)},
      {".5s", milliseconds(500)},
      {"1.004s", milliseconds(1004)},
      {"1.0040s", milliseconds(1004)},
      {"100.00100s", milliseconds(100'001)},
      {"10ns", nanoseconds(10)},
      {"11us", microseconds(11)},
      {"12\u00b5s (micro sign)", microseconds(12)},
      {"12\u03bcs (Greek mu)", microseconds(12)},
      {"13ms", milliseconds(13)},
      {"15m", minutes(15)},
      {"16h", hours(16)},
      {"1h30m", minutes(90)},
      {"10.5s4m", minutes(4) + milliseconds(10'500)},
      {"-2m3.4s", -(minutes(2) + milliseconds(3400))},
      {"1h2m3s4ms5us6ns",
       hours(1) + minutes(2) + seconds(3) + milliseconds(4) + microseconds(5) + nanoseconds(6)},
      {"1m1m", minutes(2)},
      {"52763797000ns", nanoseconds(52'763'797'000)},
      // 2^53 + 1 has no exact double: whole numbers must not pass through one.
      {"9007199254740993ns", nanoseconds((int64_t{1} << 53) + 1)},
      {"0.3333333333333333333h", minutes(20)},
      {"0.100000000000000000000h", minutes(6)},
      {"0.830103483285477580700h", minutes(49) + seconds(48) + nanoseconds(372'539'827)},
      {"9223372036854775807ns", kLongest},
      {"9223372036854775.807us", kLongest},
      {"9223372036s854ms775us807ns", kLongest},
      {"-9223372036854775808ns", kMostNegative},
      {"-9223372036854775.808us", kMostNegative},
      {"-2562047h47m16.854775808s", kMostNegative},
  };
  for (const auto& c : cases) {
    // The name after a blank is for the reader only.
    const std::string_view text = c.text.substr(0, c.text.find(' '));
    // Where the entry has no blank, find gives npos and substr keeps the whole text.
    const auto parsed = ParseDuration(text);
    // Stops before the dereference below, which is undefined for an empty optional.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.length) << c.text;
  }
}

// A unit name runs up to the next digit or point, so "1s-2s" fails on the unit "s-", and "1.5.s"
// and "1s2" on an empty one. Large values are refused at different steps: 3000000h before
// multiplying, as 2^63 ns holds only 2562047 whole hours, but exactly 2^63 ns only at the end,
// once the sign is known.
TEST(ParseDurationTest, RefusedTexts) {
  struct Case {
    // Kept apart from the text here, because blanks are part of what some cases test.
    std::string_view name;
    std::string_view text;
  } const cases[] = {
      {"empty", ""},
      {"number without unit", "3"},
      {"zero with a fraction but no unit", "0.0"},
      {"sign alone", "-"},
      {"unit alone", "s"},
      {"point alone", "."},
      {"sign and point", "-."},
      {"point and unit", ".s"},
      {"sign, point and unit", "+.s"},
      {"unknown unit", "1d"},
      {"unit in upper case", "1S"},
      {"space before the unit", "1 s"},
      {"space before the number", " 1s"},
      {"trailing space", "1s "},
      {"two signs", "--1s"},
      {"sign inside", "1s-2s"},
      {"second point", "1.5.s"},
      {"trailing number", "1s2"},
      {"invalid UTF-8", "\x85\x85"},
      {"replacement character", "\ufffd"},
      {"one past the longest", "9223372036854775808ns"},
      {"far past the longest", "9223372036854775810ns"},
      {"one below the most negative", "-9223372036854775809ns"},
      {"too many microseconds", "9223372036854776us"},
      {"too many hours", "3000000h"},
      {"fraction takes it over", "9223372036854775.808us"},
      {"sum takes it over", "9223372036854ms775us808ns"},
      {"digits past 64 bits", "99999999999999999999999ns"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDuration(c.text), std::nullopt) << c.name;
  }
}

// The largest fitting unit is chosen without rounding, so 999'999'999 ns stays in ms. For 1100 ns
// the three fraction digits are taken from the right: two zeros are dropped, then "1" and the
// point are written, and the 1 left over goes in front, giving 1.1.
TEST(FormatDurationTest, WrittenForms) {
  struct Case {
    nanoseconds length;
    std::string_view text;
  } const cases[] = {
      {nanoseconds(0), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(999), "999ns"},
      {microseconds(2), "2\u00b5s"},
      {nanoseconds(1100), "1.1\u00b5s"},
      {microseconds(2200), "2.2ms"},
      {milliseconds(300), "300ms"},
      {nanoseconds(999'999'999), "999.999999ms"},
      {seconds(1), "1s"},
      {milliseconds(1500), "1.5s"},
      {milliseconds(3300), "3.3s"},
      {minutes(1), "1m0s"},
      {minutes(10), "10m0s"},
      {minutes(4) + seconds(5), "4m5s"},
      {minutes(4) + milliseconds(5001), "4m5.001s"},
      {minutes(90), "1h30m0s"},
      {hours(5) + minutes(6) + milliseconds(7001), "5h6m7.001s"},
      {minutes(8) + nanoseconds(1), "8m0.000000001s"},
      {hours(100), "100h0m0s"},
      {seconds(-2), "-2s"},
      {nanoseconds(-1), "-1ns"},
      {kLongest, "2562047h47m16.854775807s"},
      {kMostNegative, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.length), c.text) << c.length.count() << "ns";
    // What is written reads back as the same length.
    EXPECT_EQ(ParseDuration(FormatDuration(c.length)), c.length) << c.text;
  }
}

// Rounding comes before the split into units, so 59.96 s becomes 60 s and prints as "1m0s". With a
// multiple of 100 ms, 1249 leaves 49 and goes down, as 49 + 49 < 100; 1250 leaves 50 and goes up.
TEST(FormatDurationTest, ToATenthOfASecond) {
  struct Case {
    nanoseconds length;
    std::string_view text;
  } const cases[] = {
      {seconds(2), "2s"},
      {milliseconds(1500), "1.5s"},
      {nanoseconds(0), "0s"},
      {milliseconds(49), "0s"},
      {milliseconds(50), "100ms"},  // halfway goes away from zero
      {milliseconds(1249), "1.2s"},
      {milliseconds(1250), "1.3s"},
      {milliseconds(-1250), "-1.3s"},
      {milliseconds(-1249), "-1.2s"},
      {seconds(59) + milliseconds(960), "1m0s"},
      {minutes(1) + milliseconds(2345), "1m2.3s"},
      // Rounding up would leave the range: the extreme stays.
      {kLongest, "2562047h47m16.854775807s"},
      {kMostNegative, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDurationToTenth(c.length), c.text) << c.length.count() << "ns";
  }
}

// A multiple of zero must return before the remainder is taken, which would divide by zero. In the
// last check the remainder is 1 of 2, exactly half, so the length moves one further from zero; the
// range test has to accept equality there.
TEST(RoundDurationTest, EdgesOfItsDomain) {
  EXPECT_EQ(RoundDuration(milliseconds(1234), nanoseconds(0)), milliseconds(1234));
  EXPECT_EQ(RoundDuration(milliseconds(1234), seconds(-1)), milliseconds(1234));
  // Rounding away from zero lands exactly on the most negative length, which fits.
  EXPECT_EQ(RoundDuration(kMostNegative + nanoseconds(1), nanoseconds(2)), kMostNegative);
}

}  // namespace
}  // namespace base
