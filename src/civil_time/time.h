// Room civil_time/: instants and calendars. RFC 3339 time as the service writes it, zone
// files and their rules, the local zone, the wall clock and the age cutoff. It knows
// nothing of the drive service, files other than zone files, or the console; it depends
// only on base/.
// Why not a library: the zone database of <chrono> (std::chrono::tzdb, zoned_time) first
// came with libstdc++ 13, and Debian 12 ships 12; glibc's localtime_r falls back to UTC
// without a word when the zone file cannot be read, where the cutoff must refuse instead;
// and strptime reads no fraction of a second, which the service's times may carry.
//
// Instants as the drive service writes them: RFC 3339 text that carries a UTC offset.
// A Time keeps both the instant and that offset, so the wall clock the service wrote can
// be printed back unchanged, while comparisons look at the instant alone.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace civil_time {

class Time {
 public:
  // The Unix epoch in UTC.
  constexpr Time() = default;

  // `nanos` must lie in [0, 1e9); `offsetSeconds` is the zone offset east of UTC.
  static constexpr Time FromUnix(int64_t seconds, int32_t nanos = 0, int32_t offsetSeconds = 0) {
    Time t;
    t.seconds_ = seconds;
    t.nanos_ = nanos;
    t.offset_ = offsetSeconds;
    return t;
  }
  // Instants before and after every time any text can name; a saturated cutoff uses them.
  static constexpr Time Min() { return FromUnix(INT64_MIN); }
  static constexpr Time Max() { return FromUnix(INT64_MAX, 999'999'999); }

  // Accepts exactly YYYY-MM-DDThh:mm:ss[(.|,)fraction](Z|+hh:mm|-hh:mm), upper-case T and Z,
  // with calendar ranges checked.
  static base::Result<Time> ParseRFC3339(std::string_view text);

  int64_t UnixSeconds() const { return seconds_; }
  int32_t Nanos() const { return nanos_; }
  int32_t OffsetSeconds() const { return offset_; }

  // The wall clock in the time's own offset as dd/Mon/yyyy hh:mm:ss.
  std::string ReportText() const;

  // For Rfc3339: as many fraction digits as the nanoseconds need, none when they are zero.
  static constexpr int kFractionAsNeeded = -1;
  // The time as RFC 3339 text in its own offset ("Z" for UTC): YYYY-MM-DDThh:mm:ss, then
  // `fractionDigits` digits of the second (cut, not rounded; 0 to 9) or kFractionAsNeeded,
  // then the offset. Years outside 0000-9999, which only a saturated cutoff reaches, are
  // written with as many digits as they need, so the text stays readable but not strict.
  std::string Rfc3339(int fractionDigits) const;

  // Instants compare; the offset they were written in does not take part.
  friend constexpr std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.seconds_ <=> b.seconds_; c != 0) return c;
    return a.nanos_ <=> b.nanos_;
  }
  friend constexpr bool operator==(const Time& a, const Time& b) {
    return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
  }

 private:
  int64_t seconds_ = 0;
  int32_t nanos_ = 0;
  int32_t offset_ = 0;
};

}  // namespace civil_time
