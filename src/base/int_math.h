// Integer arithmetic the language does not give. Day and cycle counts before the epoch
// are negative, and C++ division rounds them toward zero, which would put an instant
// before 1970 on the following day; sums of sizes the service sends may overflow.
#pragma once

#include <cstdint>

namespace base {

inline constexpr int64_t kSecondsPerDay = 86400;

// a / b rounded toward negative infinity. `b` must not be 0.
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// a + b, held at the int64 limits instead of overflowing.
constexpr int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace base
