/*
 * Feeds rule texts to TzRule::Parse and compares the offsets and spans that Lookup gives with
 * expected values written out as UTC readings. Parse returns an optional, so a rule is asserted to
 * exist before Lookup is called through it. Several changes are probed twice, one second before
 * and on the instant itself, and the last test holds texts that must yield no rule.
 */
#include "civil_time/tz_rule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace civil_time {
namespace {

// Unix seconds of a UTC calendar reading.
int64_t Utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}}.time_since_epoch().count() * 86400 + h * 3600 +
         mi * 60 + s;
}

TEST(TzRuleTest, GivesTheOffsetOfEachRuleForm) {
  struct Case {
    const char* name;
    const char* rule;
    int64_t at;
    // Seconds east of UTC, so the sign is the reverse of the rule text's: "EST5" expects -18000.
    int32_t offset;
  };
  // Instants are in UTC, so local change times are converted first. M3.4.4/26 in 2026 is Thursday
  // 26 March plus 26 hours, 02:00 on the 27th at +2h, hence 00:00 UTC. In the all-year rule,
  // J365/25 read at -4h and the next year's 0/0 read at -5h both fall on 1 January 05:00 UTC,
  // where daylight time must win.
  const Case cases[] = {
      {"fixed quoted name", "<+0530>-5:30", Utc(2026, 7, 1), 19800},
      {"Berlin winter", "CET-1CEST,M3.5.0,M10.5.0/3", Utc(2100, 1, 15), 3600},
      {"Berlin summer", "CET-1CEST,M3.5.0,M10.5.0/3", Utc(2100, 7, 1), 7200},
      {"Berlin before the spring change", "CET-1CEST,M3.5.0,M10.5.0/3", Utc(2026, 3, 29, 0, 59, 59),
       3600},
      {"Berlin at the spring change", "CET-1CEST,M3.5.0,M10.5.0/3", Utc(2026, 3, 29, 1), 7200},
      {"Berlin before the autumn change", "CET-1CEST,M3.5.0,M10.5.0/3",
       Utc(2026, 10, 25, 0, 59, 59), 7200},
      {"Berlin at the autumn change", "CET-1CEST,M3.5.0,M10.5.0/3", Utc(2026, 10, 25, 1), 3600},
      {"default days, summer", "EST5EDT", Utc(2030, 7, 1), -14400},
      {"default days, second Sunday of March", "EST5EDT", Utc(2030, 3, 10, 7), -14400},
      {"default days, before it", "EST5EDT", Utc(2030, 3, 10, 6, 59, 59), -18000},
      {"southern summer", "AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2026, 1, 15), 39600},
      {"southern winter", "AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2026, 7, 15), 36000},
      {"daylight offset below standard, winter", "IST-1GMT0,M10.5.0,M3.5.0/1", Utc(2026, 1, 15), 0},
      {"daylight offset below standard, summer", "IST-1GMT0,M10.5.0,M3.5.0/1", Utc(2026, 7, 1),
       3600},
      {"negative time, before", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", Utc(2026, 3, 29, 0, 59, 59),
       -7200},
      {"negative time, at", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", Utc(2026, 3, 29, 1), -3600},
      {"time past 24h, before", "IST-2IDT,M3.4.4/26,M10.5.0", Utc(2026, 3, 26, 23, 59, 59), 7200},
      {"time past 24h, at", "IST-2IDT,M3.4.4/26,M10.5.0", Utc(2026, 3, 27), 10800},
      {"Jn skips 29 February", "AAA0BBB,J60/0,J61/0", Utc(2024, 2, 29, 12), 0},
      {"Jn 60 is 1 March in a leap year", "AAA0BBB,J60/0,J61/0", Utc(2024, 3, 1, 12), 3600},
      {"n counts 29 February", "AAA0BBB,59/0,60/0", Utc(2024, 2, 29, 12), 3600},
      {"n 59 is 1 March otherwise", "AAA0BBB,59/0,60/0", Utc(2023, 3, 1, 12), 3600},
      {"daylight time all year, mid-year", "EST5EDT4,0/0,J365/25", Utc(2030, 6, 1), -14400},
      {"daylight time all year, at the year's seam", "EST5EDT4,0/0,J365/25", Utc(2031, 1, 1, 5),
       -14400},
  };
  for (const Case& c : cases) {
    const auto rule = TzRule::Parse(c.rule);
    ASSERT_TRUE(rule) << c.name;
    const OffsetSpan span = rule->Lookup(c.at);
    EXPECT_EQ(span.offset, c.offset) << c.name;
    // The start is inclusive and the end exclusive, so an instant exactly on a change belongs to
    // the span it opens.
    EXPECT_LE(span.start, c.at) << c.name;
    EXPECT_GT(span.end, c.at) << c.name;
  }
}

TEST(TzRuleTest, SpansEndAtTheChanges) {
  const auto rule = TzRule::Parse("CET-1CEST,M3.5.0,M10.5.0/3");
  ASSERT_TRUE(rule);
  const OffsetSpan summer = rule->Lookup(Utc(2026, 7, 1));
  EXPECT_EQ(summer.start, Utc(2026, 3, 29, 1));
  // 03:00 is read in the daylight offset of +2h, which gives 01:00 UTC.
  EXPECT_EQ(summer.end, Utc(2026, 10, 25, 1));
  // A winter span crosses the new year, so its start must come from the previous year's autumn
  // change.
  const OffsetSpan winter = rule->Lookup(Utc(2027, 1, 1));
  EXPECT_EQ(winter.start, Utc(2026, 10, 25, 1));
  EXPECT_EQ(winter.end, Utc(2027, 3, 28, 1));
}

TEST(TzRuleTest, RepeatsEvery400YearsUpToTheEndsOfTheRange) {
  const auto rule = TzRule::Parse("CET-1CEST,M3.5.0,M10.5.0/3");
  ASSERT_TRUE(rule);
  constexpr int64_t kCycle = 146097LL * 86400;
  const OffsetSpan summer = rule->Lookup(Utc(2026, 7, 1));
  // 700 million cycles are about 8.84e18 seconds, still inside int64_t. Negative counts also
  // exercise the negative remainder in Lookup, which places the work in 1626.
  for (const int64_t cycles : {-700'000'000LL, -1LL, 1LL, 700'000'000LL}) {
    const OffsetSpan far = rule->Lookup(Utc(2026, 7, 1) + cycles * kCycle);
    EXPECT_EQ(far.offset, 7200) << cycles;
    EXPECT_EQ(far.start, summer.start + cycles * kCycle) << cycles;
    EXPECT_EQ(far.end, summer.end + cycles * kCycle) << cycles;
  }
  for (const int64_t at : {INT64_MIN, INT64_MIN + 1, INT64_MAX - 1, INT64_MAX}) {
    const OffsetSpan span = rule->Lookup(at);
    EXPECT_TRUE(span.offset == 3600 || span.offset == 7200) << at;
    EXPECT_LE(span.start, at);
    // At INT64_MAX the end is cut to that same value, so it cannot be expected to exceed the
    // instant asked for.
    EXPECT_LT(span.start, span.end);
  }
}

TEST(TzRuleTest, RefusesOtherForms) {
  // Numeric cases sit just past a limit, such as hour 168, day 366 or week 6; others lack a part
  // or carry trailing text.
  for (const char* text :
       {"", "CE-1", "CET", "CET+25", "<+03", "<+03>", "CET-1CEST,M3.5.0",
        "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0",
        "CET-1CEST,J0,J10", "CET-1CEST,366,10", "CET-1CEST,M3.5.0/168,M10.5.0",
        "CET-1CEST,M3.5.0/1:60,M10.5.0", "CET-1CEST,M3.5.0,M10.5.0x", "CET-1CEST-x"}) {
    EXPECT_FALSE(TzRule::Parse(text)) << text;
  }
}

}  // namespace
}  // namespace civil_time
