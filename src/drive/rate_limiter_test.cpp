#include "drive/rate_limiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/fake_clock.h"

namespace drive {
namespace {

using namespace std::chrono_literals;

TEST(RateLimiter, PacesCallsOneSecondApartAndEarnsNoCreditWhileIdle) {
  auto clock = std::make_shared<base::FakeClock>();
  RateLimiter limiter(1.0, 1, *clock);
  auto start = clock->Now();
  std::vector<std::chrono::milliseconds> grants;
  auto take = [&] {
    limiter.Wait();
    grants.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock->Now() - start));
  };
  take();                 // the bucket starts full
  take();                 // immediately after: waits for the refill
  clock->Advance(300ms);  // part of a second later: waits for the rest
  take();
  clock->Advance(5s);  // a long pause: at once, and no extra credit is saved up
  take();
  take();
  EXPECT_EQ(grants, (std::vector<std::chrono::milliseconds>{0ms, 1000ms, 2000ms, 7000ms, 8000ms}));
}

TEST(RateLimiter, NoTwoGrantsAreLessThanASecondApartWhateverThePause) {
  for (int pauseMs = 1; pauseMs < 1000; ++pauseMs) {
    auto clock = std::make_shared<base::FakeClock>();
    RateLimiter limiter(1.0, 1, *clock);
    limiter.Wait();
    auto first = clock->Now();
    clock->Advance(std::chrono::milliseconds(pauseMs));
    limiter.Wait();
    ASSERT_GE(clock->Now() - first, 1s) << "pause " << pauseMs << " ms";
  }
}

TEST(RateLimiter, ConcurrentCallersEachGetTheirOwnSecond) {
  auto clock = std::make_shared<base::FakeClock>();
  RateLimiter limiter(1.0, 1, *clock);
  auto start = clock->Now();
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&limiter] { limiter.Wait(); });
    }
  }
  // Four permits from a bucket of one: the last caller is granted three seconds in.
  EXPECT_EQ(clock->Now() - start, 3s);
}

}  // namespace
}  // namespace drive
