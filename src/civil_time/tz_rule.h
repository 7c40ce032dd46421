// The rule text a zone file ends with ("CET-1CEST,M3.5.0,M10.5.0/3"): a standard offset
// and, optionally, daylight time between two days that come back every year. It gives the
// offset for instants after the file's last listed transition. Zone names in the text are
// checked for form and then dropped; nothing here reads the environment or files.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace civil_time {

// One offset and the instants it holds for.
struct OffsetSpan {
  int32_t offset = 0;         // seconds east of UTC
  int64_t start = INT64_MIN;  // first Unix second the offset applies to
  int64_t end = INT64_MAX;    // first Unix second it no longer applies to
};

class TzRule {
 public:
  // The day of a change to or from daylight time and its local time of day.
  struct Change {
    enum class Kind { kJulian, kZeroBased, kMonthWeekDay } kind = Kind::kMonthWeekDay;
    int number = 0;  // Jn and n: the day number; Mm.w.d: the month
    int week = 0;
    int weekday = 0;
    int32_t time = 2 * 3600;  // local time in the offset that holds before the change
  };

  // Reads "std offset [dst [offset] [,start[/time],end[/time]]]", with times of day allowed
  // from -167h to 167h as newer zone files use them. Returns nothing for any other form.
  static std::optional<TzRule> Parse(std::string_view text);

  // Defined for every int64 instant; spans are cut at INT64_MIN and INT64_MAX.
  OffsetSpan Lookup(int64_t unixSeconds) const;

 private:
  int32_t stdOffset_ = 0;
  bool hasDst_ = false;
  int32_t dstOffset_ = 0;
  Change dstStart_;
  Change dstEnd_;
};

}  // namespace civil_time
