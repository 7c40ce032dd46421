/*
 * Checks the renewal rule by arithmetic alone: the time points are built by hand, so no clock is
 * read.
 */
#include "drive/token_life.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace drive {
namespace {

using namespace std::chrono_literals;

TEST(TokenLife, RenewsWhenLessThanAQuarterOfTheLifeOrFiveMinutesRemain) {
  struct Case {
    const char* name;
    int64_t expiresIn;
    // Time since the exchange request was sent. For 480 s the margin is 480 / 4 = 120 s, so 360 s
    // elapsed leaves exactly the margin and is not yet due; 1 ns more is.
    base::Clock::Duration elapsed;
    bool due;
  } cases[] = {
      {"two hours, 5 min 1 s left", 7200, 6899s, false},
      {"two hours, exactly 5 min left", 7200, 6900s, false},
      {"two hours, just under 5 min left", 7200, 6900s + 1ns, true},
      {"two hours, lapsed", 7200, 7200s, true},
      {"two hours, long lapsed", 7200, 9000s, true},
      {"twenty minutes, the quarter and five minutes agree", 1200, 900s + 1ns, true},
      {"eight minutes, 2 min 1 s left", 480, 359s, false},
      {"eight minutes, just under a quarter left", 480, 360s + 1ns, true},
      {"six seconds, 1.5 s left", 6, 4500ms, false},
      {"six seconds, 1.4 s left", 6, 4600ms, true},
      {"one second, fresh", 1, 0s, false},
      {"one second, 0.2 s left", 1, 800ms, true},
      {"longer than any run", std::numeric_limits<int64_t>::max(), 24h * 365, false},
      {"zero never lapses", 0, 24h * 3650, false},
      {"negative never lapses", -60, 24h * 3650, false},
  };
  // A start other than the clock's zero, so that a lapse counted without `sentAt` would fail the
  // table.
  const base::Clock::TimePoint sentAt{1h};
  for (const auto& c : cases) {
    TokenLife life(sentAt, c.expiresIn);
    // The largest `expiresIn` still has a lapse, because its life is capped rather than treated as
    // endless.
    EXPECT_EQ(life.Lapse().has_value(), c.expiresIn > 0) << c.name;
    EXPECT_EQ(life.RenewalDue(sentAt + c.elapsed), c.due) << c.name;
  }
}

TEST(TokenLife, BeforeSignInNothingLapses) {
  TokenLife life;
  EXPECT_FALSE(life.Lapse().has_value());
  EXPECT_FALSE(life.RenewalDue(base::Clock::TimePoint{24h * 3650}));
}

}  // namespace
}  // namespace drive
