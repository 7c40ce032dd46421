/*
 * Runs FloorDiv over exact, inexact and mixed-sign divisions, where truncation and flooring part
 * ways.
 */
#include "base/int_math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace base {
namespace {

TEST(IntMathTest, FloorDivRoundsTowardNegativeInfinity) {
  struct Case {
    std::string_view name;
    int64_t a, b, want;
  } const cases[] = {
      {"exact", 172800, 86400, 2},
      {"positive remainder", 86399, 86400, 0},
      {"zero", 0, 86400, 0},
      {"one second before the epoch", -1, 86400, -1},
      {"exact negative", -86400, 86400, -1},
      {"negative divisor", 7, -2, -4},
      {"both negative", -7, -2, 3},
      {"lowest value", INT64_MIN, 86400, INT64_MIN / 86400 - 1},
  };
  // For 7 / -2 truncation gives -3 with remainder 1; the signs differ, so the result drops to -4.
  for (const auto& c : cases) EXPECT_EQ(FloorDiv(c.a, c.b), c.want) << c.name;
}

}  // namespace
}  // namespace base
