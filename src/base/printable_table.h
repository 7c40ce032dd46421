// The table of printable Unicode code points used when quoting values in messages. The
// data is generated (see scripts/gen-printable-table); this header only exposes it.
#pragma once

#include <span>

namespace base {

// An inclusive range of code points.
struct RuneRange {
  char32_t first;
  char32_t last;
};

// Sorted, disjoint and not adjacent.
std::span<const RuneRange> PrintableRanges();

}  // namespace base
