// Integer arithmetic the calendar code needs and the language does not give. Day and
// cycle counts before the epoch are negative, and C++ division rounds them toward zero,
// which would put an instant before 1970 on the following day.
#pragma once

#include <cstdint>

namespace base {

// a / b rounded toward negative infinity. `b` must not be 0.
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace base
