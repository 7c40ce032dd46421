/*
 * Checks that Time reads RFC 3339 text, compares instants and writes them back. The parse tests
 * fix the instant, nanoseconds and offset of accepted text and the opening of the message for
 * refused text. The output tests start from parsed times or from FromUnix, and the last one feeds
 * written text back into the parser to tie both directions together.
 */
#include "civil_time/time.h"

#include <gtest/gtest.h>

#include <string>

namespace civil_time {
namespace {

TEST(TimeParse, AcceptedForms) {
  struct Case {
    const char* name;
    const char* text;
    int64_t unixSeconds;
    int32_t nanos;
    int32_t offset;
  };
  // The instant is the wall clock less the offset, so an east offset lowers the count and a west
  // one raises it. Nanoseconds count forward from the second below: one millisecond before the
  // epoch is -1 with 999000000. In the last case 01:00 at +02:00 is 23:00 UTC the day before.
  const Case cases[] = {
      {"utc", "2024-03-05T09:07:03Z", 1709629623, 0, 0},
      {"epoch", "1970-01-01T00:00:00Z", 0, 0, 0},
      {"east offset", "2024-03-05T09:07:03+05:30", 1709629623 - 19800, 0, 19800},
      {"west offset", "2024-03-05T09:07:03-08:00", 1709629623 + 28800, 0, -28800},
      {"widest offset", "2024-03-05T09:07:03-23:59", 1709629623 + 86340, 0, -86340},
      {"dot fraction", "2024-03-05T09:07:03.5Z", 1709629623, 500'000'000, 0},
      {"comma fraction", "2024-03-05T09:07:03,25Z", 1709629623, 250'000'000, 0},
      {"long fraction truncated", "2024-03-05T09:07:03.1234567899999Z", 1709629623, 123'456'789, 0},
      {"leap day", "2024-02-29T00:00:00Z", 1709164800, 0, 0},
      {"before epoch", "1969-12-31T23:59:59.999Z", -1, 999'000'000, 0},
      {"year zero", "0000-01-01T00:00:00Z", -62167219200, 0, 0},
      {"day rolls over in utc", "2024-01-01T01:00:00+02:00", 1704063600, 0, 7200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = Time::ParseRFC3339(c.text);
    ASSERT_TRUE(t.has_value()) << t.error().text;
    EXPECT_EQ(t->UnixSeconds(), c.unixSeconds);
    EXPECT_EQ(t->Nanos(), c.nanos);
    EXPECT_EQ(t->OffsetSeconds(), c.offset);
  }
}

TEST(TimeParse, RefusedForms) {
  // The date and the time of day are checked for range only after the whole text has been read, so
  // the cases for a bad month, day or hour are well formed otherwise.
  const char* const cases[] = {
      "",
      "2024-03-05t09:07:03Z",
      "2024-03-05T09:07:03z",
      "2024-03-05 09:07:03Z",
      "2024-03-05T09:07Z",
      "2024-03-05T09:07:03",
      "2024-03-05T24:00:00Z",
      "2024-03-05T23:60:00Z",
      "2024-03-05T23:59:60Z",
      "2024-02-30T00:00:00Z",
      "2023-02-29T00:00:00Z",
      "2024-04-31T00:00:00Z",
      "2024-13-01T00:00:00Z",
      "2024-00-01T00:00:00Z",
      "2024-01-00T00:00:00Z",
      "2024-03-05T09:07:03+24:00",
      "2024-03-05T09:07:03+05:60",
      "2024-03-05T09:07:03+0530",
      "2024-03-05T09:07:03+05",
      "2024-03-05T09:07:03.Z",
      "2024-03-05T09:07:03,Z",
      "2024-03-05T09:07:03ZZ",
      "2024-03-05T09:07:03Z ",
      "24-03-05T09:07:03Z",
      "2024-3-05T09:07:03Z",
      "+2024-03-05T09:07:03Z",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto t = Time::ParseRFC3339(text);
    ASSERT_FALSE(t.has_value());
    // With position 0, rfind can match only at the start, so this checks a prefix and leaves the
    // reason open. The text is joined in unescaped because none of the cases holds a quote,
    // backslash or control byte.
    EXPECT_EQ(t.error().text.rfind("parsing time \"" + std::string(text) + "\" as RFC 3339: ", 0),
              0u)
        << t.error().text;
  }
}

TEST(TimeParse, MessageEscapesControlBytes) {
  auto t = Time::ParseRFC3339("bad\n\"time");
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().text.find('\n'), std::string::npos) << t.error().text;
  // The line feed must appear as the four characters \x0a, and the inner quote behind a backslash.
  EXPECT_NE(t.error().text.find("\"bad\\x0a\\\"time\""), std::string::npos) << t.error().text;
}

TEST(TimeCompare, InstantsIgnoreOffsets) {
  // 09:07:03 at +05:30 is 03:37:03 UTC, so the first two are one instant. The third is later by a
  // nanosecond, the smallest step a Time holds.
  auto utc = Time::ParseRFC3339("2024-03-05T03:37:03Z");
  auto india = Time::ParseRFC3339("2024-03-05T09:07:03+05:30");
  auto later = Time::ParseRFC3339("2024-03-05T03:37:03.000000001Z");
  ASSERT_TRUE(utc && india && later);
  EXPECT_EQ(*utc, *india);
  EXPECT_LT(*india, *later);
  EXPECT_LT(Time::Min(), *utc);
  EXPECT_LT(*later, Time::Max());
}

TEST(TimeReport, WallClockInItsOwnOffset) {
  struct Case {
    const char* text;
    const char* report;
  };
  // The date is that of the written offset: 23:30 at -01:00 is already 1 January in UTC but stays
  // 31 December. The .999 is dropped and does not round the second up.
  const Case cases[] = {
      {"2024-03-05T09:07:03+05:30", "05/Mar/2024 09:07:03"},
      {"2024-03-05T09:07:03.999Z", "05/Mar/2024 09:07:03"},
      {"2023-12-31T23:30:00-01:00", "31/Dec/2023 23:30:00"},
      {"1969-07-20T20:17:40Z", "20/Jul/1969 20:17:40"},
      {"2024-01-01T00:00:00+14:00", "01/Jan/2024 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = Time::ParseRFC3339(c.text);
    ASSERT_TRUE(t.has_value()) << t.error().text;
    EXPECT_EQ(t->ReportText(), c.report);
  }
  EXPECT_EQ(Time::FromUnix(0, 0, 19800).ReportText(), "01/Jan/1970 05:30:00");
  // The day is rounded down, so -1 is day -1 with 86399 seconds gone. Rounding toward zero would
  // give day 0 and a negative time of day.
  EXPECT_EQ(Time::FromUnix(-1).ReportText(), "31/Dec/1969 23:59:59");
}

TEST(TimeRfc3339, WallClockAndOffsetAsGivenFractionCut) {
  struct Case {
    const char* name;
    Time time;
    int fractionDigits;
    const char* text;
  };
  // As needed, trailing zeros go, so 120000000 is written as .12, while 1 takes all nine digits. A
  // count of 3 keeps its zeros, and cuts 123999999 to .123.
  const Case cases[] = {
      {"utc as Z, no fraction", Time::FromUnix(1709629623), Time::kFractionAsNeeded,
       "2024-03-05T09:07:03Z"},
      {"shortest fraction", Time::FromUnix(1709629623, 120'000'000), Time::kFractionAsNeeded,
       "2024-03-05T09:07:03.12Z"},
      {"all nine digits", Time::FromUnix(0, 1), Time::kFractionAsNeeded,
       "1970-01-01T00:00:00.000000001Z"},
      {"milliseconds cut, not rounded", Time::FromUnix(1797301800, 123'999'999, 3600), 3,
       "2026-12-15T03:30:00.123+01:00"},
      {"milliseconds of a whole second", Time::FromUnix(0, 0, -9000), 3,
       "1969-12-31T21:30:00.000-02:30"},
      {"wall clock crosses a year in its offset", Time::FromUnix(1704067200 - 1, 0, 14 * 3600), 0,
       "2024-01-01T13:59:59+14:00"},
      {"a leap day", Time::FromUnix(951782400), 0, "2000-02-29T00:00:00Z"},
      {"before the epoch", Time::FromUnix(-1, 500'000'000), 3, "1969-12-31T23:59:59.500Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.time.Rfc3339(c.fractionDigits), c.text) << c.name;
    // What is written with every digit reads back as the same instant and offset.
    auto back = Time::ParseRFC3339(c.time.Rfc3339(Time::kFractionAsNeeded));
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(*back, c.time) << c.name;
    // Equality of two Times ignores the offset, so it needs this check of its own.
    EXPECT_EQ(back->OffsetSeconds(), c.time.OffsetSeconds()) << c.name;
  }
  // A saturated cutoff has no four-digit year, but is still written (and not undefined).
  EXPECT_EQ(Time::Max().Rfc3339(0), "292277026596-12-04T15:30:07Z");
  // The second of the day is taken from a remainder, because the day count times 86400 would fall
  // below int64 here.
  EXPECT_FALSE(Time::Min().Rfc3339(3).empty());
}

}  // namespace
}  // namespace civil_time
