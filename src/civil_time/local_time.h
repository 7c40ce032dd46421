// The machine's local time zone and the age cutoff computed in it. A zone is read from a
// TZif zone file (versions 1 to 4) as the TZ environment variable selects it; the cutoff is
// the local wall clock moved back by whole calendar days. Zone names and abbreviations are
// not kept, and TZ values in rule form ("EST5EDT") are not read: only zone files count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "civil_time/time.h"
#include "civil_time/tz_rule.h"

namespace civil_time {

class Zone {
 public:
  // UTC.
  Zone() = default;

  // `data` is the whole content of a zone file.
  static base::Result<Zone> FromTzif(std::string_view data);
  static base::Result<Zone> FromFile(const std::string& path);

  // Defined for every int64 instant.
  OffsetSpan Lookup(int64_t unixSeconds) const;
  int32_t Offset(int64_t unixSeconds) const { return Lookup(unixSeconds).offset; }

 private:
  std::vector<int64_t> transitions_;   // ascending
  std::vector<int32_t> offsetsAfter_;  // offset from transitions_[i] on
  int32_t offsetBefore_ = 0;           // before the first transition, or always if none
  std::optional<TzRule> rule_;         // after the last transition, or always if none
};

// The zone directories searched for a relative TZ name, in order.
inline constexpr std::string_view kZoneDirs[] = {"/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/",
                                                 "/usr/lib/locale/TZ/", "/etc/zoneinfo"};
inline constexpr std::string_view kLocalZoneFile = "/etc/localtime";

// Chooses the zone for a TZ value (`tz` is nullopt when the variable is unset):
//   unset                      -> `localZoneFile`
//   one leading ":" is dropped first; then
//   "" or "UTC"                -> UTC, without reading a file (so ":" and ":UTC" are UTC too)
//   "/..."                     -> that file
//   anything else              -> the first of `dirs`/name that loads
// TZ is the user's own setting, like an absolute path, so a name is joined to each
// directory as it stands. Whatever fails to load gives UTC, silently.
Zone LoadZoneFromEnv(std::optional<std::string_view> tz, std::string_view localZoneFile,
                     std::span<const std::string_view> dirs);

// LoadZoneFromEnv with this process's TZ, kLocalZoneFile and kZoneDirs.
Zone LocalZone();

// `now` read on the wall clock of `zone`, moved back by `days` calendar days with the time
// of day kept (negative days move forward), and read back as an instant of `zone`. A wall
// clock the zone skips or shows twice takes the offset in force at the wall reading taken
// as a UTC instant, unless that offset does not hold at the instant it yields; then the
// offset in force at that instant. East of UTC a skipped time so lands after the gap and a
// repeated one on its later showing; west of UTC the other way round. The result keeps the
// nanoseconds of `now` and carries the zone's offset at the result. Where the result would
// leave the int64 seconds range it saturates to Time::Min() or Time::Max().
Time Cutoff(Time now, int64_t days, const Zone& zone);

// The system's wall clock now, carrying the offset `zone` has at that instant.
Time Now(const Zone& zone);

}  // namespace civil_time
