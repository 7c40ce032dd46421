// The wait rule with a fixed clock and fixed random draws: Retry-After in each form, the
// service's x-retry-after, the give-up past five minutes, and the backoff's doubling,
// ceiling and jitter bounds.
#include "http/retry_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;
using TimePoint = std::chrono::system_clock::time_point;
using namespace std::chrono_literals;

// Sun, 06 Nov 1994 08:49:37 GMT
const TimePoint kNovember6 = sys_days(1994y / 11 / 6) + 8h + 49min + 37s;
// Our clock when the examples' reply came.
const TimePoint kOurNow = sys_days(2025y / 3 / 1) + 12h;

// The draw is captured by copy because the lambda outlives this call. Handing back the same number
// on each call turns the jitter into plain arithmetic, so a case can name its wait exactly.
UnitRandom fixed(double value) {
  return [value] { return value; };
}

// All cases share one clock, and the two-digit RFC 850 year is what depends on it. Against 2025,
// year 75 becomes 2075, which is within 50 years, while 76 would be 2076 and more than 50 years
// ahead, so it becomes 1976.
TEST(ParseHttpDateTest, TheThreeFormsAndTheirLimits) {
  struct Case {
    const char* name;
    std::string_view text;
    // An empty value means the text must be refused. The leap second 23:59:60 is expected as 86399
    // s into the day, the same instant as 23:59:59, because system_clock counts no leap seconds.
    std::optional<TimePoint> date;
  } const cases[] = {
      {"IMF-fixdate", "Sun, 06 Nov 1994 08:49:37 GMT", kNovember6},
      {"RFC 850", "Sunday, 06-Nov-94 08:49:37 GMT", kNovember6},
      {"RFC 850, year 25 is this year", "Saturday, 01-Mar-25 12:00:00 GMT", kOurNow},
      {"RFC 850, year 75 is at most 50 years ahead", "Tuesday, 01-Jan-75 00:00:00 GMT",
       sys_days(2075y / 1 / 1)},
      {"RFC 850, year 76 is in the past", "Thursday, 01-Jan-76 00:00:00 GMT",
       sys_days(1976y / 1 / 1)},
      {"asctime, day padded with a blank", "Sun Nov  6 08:49:37 1994", kNovember6},
      {"asctime, two-digit day", "Wed Nov 16 08:49:37 1994",
       sys_days(1994y / 11 / 16) + 8h + 49min + 37s},
      {"leap second", "Sat, 31 Dec 2016 23:59:60 GMT", sys_days(2016y / 12 / 31) + 86399s},
      {"leap day", "Thu, 29 Feb 2024 00:00:00 GMT", sys_days(2024y / 2 / 29)},
      {"no such day", "Fri, 29 Feb 2025 00:00:00 GMT", std::nullopt},
      {"hour 24", "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"another zone", "Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"lower-case month", "Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"one-digit day", "Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"trailing text", "Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"cut short", "Sun, 06 Nov 1994 08:49", std::nullopt},
      {"asctime with zero padding", "Sun Nov 06 08:49:37 1994", kNovember6},
      {"number", "120", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing optionals covers both outcomes at once: two empty ones are equal, and an empty one
    // never equals a date.
    EXPECT_EQ(ParseHttpDate(c.text, kOurNow), c.date) << c.name;
  }
}

TEST(WaitBeforeRetryTest, RetryAfterWinsWhenItCanBeRead) {
  // This is 60 s after kOurNow. Beside a Date of 11:59:30 the same text must give 90 s, so the
  // result shows which clock the date was measured against.
  const std::string inAMinute = "Sat, 01 Mar 2025 12:01:00 GMT";
  struct Case {
    const char* name;
    std::vector<Header> headers;
    // A give-up still reports the wait that was asked for, not one cut to the limit: 300 s is
    // accepted, 301 s gives up and stays 301 s. The number too large to hold has no wait to name,
    // so its row leaves it zero.
    RetryWait wait;
  } const cases[] = {
      {"seconds", {{"Retry-After", "120"}}, {false, seconds(120)}},
      {"zero seconds", {{"Retry-After", "0"}}, {false, seconds(0)}},
      {"name in any case", {{"retry-after", "7"}}, {false, seconds(7)}},
      {"exactly the longest", {{"Retry-After", "300"}}, {false, minutes(5)}},
      {"longer than the longest", {{"Retry-After", "301"}}, {true, seconds(301)}},
      {"more seconds than fit", {{"Retry-After", "99999999999999999999999"}}, {true, {}}},
      {"date against our clock", {{"Retry-After", inAMinute}}, {false, minutes(1)}},
      {"date against the reply's Date",
       {{"Date", "Sat, 01 Mar 2025 11:59:30 GMT"}, {"Retry-After", inAMinute}},
       {false, seconds(90)}},
      {"unreadable Date: our clock",
       {{"Date", "yesterday"}, {"Retry-After", inAMinute}},
       {false, minutes(1)}},
      {"date in the past", {{"Retry-After", "Sat, 01 Mar 2025 11:00:00 GMT"}}, {false, {}}},
      {"date far ahead", {{"Retry-After", "Sat, 01 Mar 2025 13:00:00 GMT"}}, {true, minutes(60)}},
      {"obsolete date form",
       {{"Retry-After", "Saturday, 01-Mar-25 12:00:10 GMT"}},
       {false, seconds(10)}},
      {"x-retry-after in milliseconds", {{"x-retry-after", "2500"}}, {false, milliseconds(2500)}},
      {"x-retry-after past the longest",
       {{"X-Retry-After", "300001"}},
       {true, milliseconds(300001)}},
      {"Retry-After wins over x-retry-after",
       {{"x-retry-after", "2500"}, {"Retry-After", "7"}},
       {false, seconds(7)}},
      {"an unreadable Retry-After leaves x-retry-after",
       {{"Retry-After", "soon"}, {"x-retry-after", "1200"}},
       {false, milliseconds(1200)}},
  };
  // With retry 3 and a draw of 0.5 the backoff table in the next test gives 3 s, a wait that no
  // row here expects, so a header that was ignored would show up as a mismatch.
  for (const auto& c : cases) {
    const Response reply{503, "503 Service Unavailable", c.headers, ""};
    // The backoff would be 4 to 8 s on the third retry: none of these may come from it.
    const RetryWait wait = WaitBeforeRetry(3, &reply, kOurNow, fixed(0.5));
    EXPECT_EQ(wait.giveUp, c.wait.giveUp) << c.name;
    // A give-up's wait is checked only where the case names one.
    if (!c.wait.giveUp || c.wait.wait != nanoseconds(0)) {
      // A date in the past is compared here too, since its row has giveUp false: 11:00 against our
      // 12:00 must come out as zero, not as minus one hour.
      EXPECT_EQ(wait.wait, c.wait.wait) << c.name;
    }
  }
}

TEST(WaitBeforeRetryTest, BackoffDoublesUpToAMinuteBetweenHalfAndAll) {
  struct Case {
    const char* name;
    // Counted from 1 for the first retry. The row with 100 checks that doubling that often neither
    // overflows nor leaves the ceiling.
    int retry;
    double draw;
    nanoseconds wait;
  } const cases[] = {
      {"first retry, lowest draw", 1, 0.0, milliseconds(500)},
      {"first retry, middle draw", 1, 0.5, milliseconds(750)},
      {"first retry, highest draw", 1, 0.999999, milliseconds(999)},
      {"second retry", 2, 0.0, seconds(1)},
      {"third retry", 3, 0.5, seconds(3)},
      {"sixth retry", 6, 0.0, seconds(16)},
      {"seventh retry reaches the ceiling", 7, 0.0, seconds(30)},
      {"seventh retry, highest draw", 7, 0.999999, milliseconds(59'999)},
      {"much later", 100, 0.0, seconds(30)},
  };
  for (const auto& c : cases) {
    // The null reply stands for an attempt that got no answer, so there are no headers to read and
    // the backoff alone decides.
    const RetryWait wait = WaitBeforeRetry(c.retry, nullptr, kOurNow, fixed(c.draw));
    EXPECT_FALSE(wait.giveUp) << c.name;
    // Whole milliseconds are enough to tell: the draw's last digits are not the point.
    EXPECT_EQ(std::chrono::floor<milliseconds>(wait.wait), c.wait) << c.name;
  }
}

TEST(WaitBeforeRetryTest, UnreadableRetryAfterFallsBackToTheBackoff) {
  // Several of these begin with or contain a usable number. They must be refused whole: reading "
  // 10" or "10 s" leniently would give 10 s in place of the backoff.
  for (std::string_view value : {"", "soon", "-5", "1.5", " 10", "10 s", "Sun, 06 Nov 1994"}) {
    const Response reply{429, "429 Too Many Requests", {{"Retry-After", std::string(value)}}, ""};
    // Retry 2 has a ceiling of 2 s, and the lowest draw takes exactly half, so the expected 1 s
    // needs no rounding.
    EXPECT_EQ(WaitBeforeRetry(2, &reply, kOurNow, fixed(0.0)), (RetryWait{false, seconds(1)}))
        << '"' << value << '"';
  }
  for (std::string_view value : {"", "soon", "-5", "1.5", " 10"}) {
    const Response reply{429, "429 Too Many Requests", {{"x-retry-after", std::string(value)}}, ""};
    EXPECT_EQ(WaitBeforeRetry(2, &reply, kOurNow, fixed(0.0)), (RetryWait{false, seconds(1)}))
        << "x-retry-after \"" << value << '"';
  }
  // A reply without headers must behave like one whose headers can't be read, although the pointer
  // is not null.
  const Response none{503, "503 Service Unavailable", {}, ""};
  EXPECT_EQ(WaitBeforeRetry(2, &none, kOurNow, fixed(0.0)), (RetryWait{false, seconds(1)}));
}

}  // namespace
}  // namespace http
