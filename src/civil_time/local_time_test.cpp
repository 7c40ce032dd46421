/*
 * Checks zone lookup, the choice of the local zone and the day cutoff, using the machine's zone
 * files as well as files built by the tests. Expected instants come from At, while RuleZone and
 * SystemZone turn a rule text or a zone name into a Zone to question. The loader and cutoff tests
 * judge their results by offsets, so they also lean on the lookup that the first tests check.
 */
#include "civil_time/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/zone_file.h"

namespace civil_time {
namespace {

namespace fs = std::filesystem;
using support::BuildZoneFile;
using support::ZoneFile;

const std::string kSystemZones = "/usr/share/zoneinfo/";

// Unix seconds of a calendar reading taken at `offset` seconds east of UTC.
int64_t At(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int32_t offset = 0) {
  using namespace std::chrono;
  // The reading is counted as if it were UTC and the offset is then taken off: noon on 1 July 2026
  // at 7200 gives 10:00 UTC.
  return sys_days{year{y} / month{mo} / day{d}}.time_since_epoch().count() * 86400 + h * 3600 +
         mi * 60 + s - offset;
}

// A refused footer is reported without ending the test, since gtest's ASSERT macros cannot be used
// in a function that returns a value. The caller then goes on with a default Zone.
Zone RuleZone(const std::string& footer) {
  ZoneFile data;
  data.footer = footer;
  auto zone = Zone::FromTzif(BuildZoneFile(data));
  EXPECT_TRUE(zone) << footer;
  return zone.value_or(Zone());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

Zone SystemZone(const std::string& name) {
  auto zone = Zone::FromFile(kSystemZones + name);
  EXPECT_TRUE(zone) << zone.error().text;
  return zone.value_or(Zone());
}

TEST(ZoneTest, ReadsSystemZoneFiles) {
  struct Case {
    const char* zone;
    int64_t at;
    int32_t offset;
  };
  // 3208 is 53 minutes 28 seconds, so offsets must be kept to the second. The January and July
  // pair for 2100 needs a working rule: holding the last listed offset for good would give the
  // same answer twice.
  const Case cases[] = {
      {"Europe/Berlin", At(1800, 1, 1), 3208},  // local mean time, before the first transition
      {"Europe/Berlin", At(1944, 7, 1), 7200},
      {"Europe/Berlin", At(2026, 1, 1), 3600},
      {"Europe/Berlin", At(2026, 7, 1), 7200},
      {"Europe/Berlin", At(2100, 1, 1), 3600},  // past the listed transitions
      {"Europe/Berlin", At(2100, 7, 1), 7200},
      {"America/New_York", At(2026, 7, 1), -14400},
      {"America/New_York", At(2026, 12, 1), -18000},
      {"America/New_York", At(2300, 7, 1), -14400},
      {"Asia/Kolkata", At(2026, 7, 1), 19800},
      {"Asia/Kolkata", At(3000, 1, 1), 19800},
      {"UTC", At(2026, 7, 1), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemZone(c.zone).Offset(c.at), c.offset) << c.zone << " at " << c.at;
  }
  const Zone berlin = SystemZone("Europe/Berlin");
  // Which of Berlin's offsets applies at the ends of int64 is left open; Lookup only has to return
  // one that the zone really has.
  for (const int64_t at : {INT64_MIN, INT64_MAX}) {
    const OffsetSpan span = berlin.Lookup(at);
    EXPECT_TRUE(span.offset == 3208 || span.offset == 3600 || span.offset == 7200) << at;
  }
}

// The footer rule alone must give what the listed transitions give wherever both speak.
TEST(ZoneTest, FooterRuleAgreesWithTheListedTransitions) {
  for (const std::string name : {"Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
    const std::string content = ReadFile(kSystemZones + name);
    // The footer stands between the last two newlines of the file. The search runs from the end
    // because the binary data before it may hold newline bytes too.
    const size_t close = content.rfind('\n');
    ASSERT_NE(close, std::string::npos) << name;
    const size_t open = content.rfind('\n', close - 1);
    const Zone table = SystemZone(name);
    const Zone rule = RuleZone(content.substr(open + 1, close - open - 1));
    // Walk the listed changes; the rule must change at exactly the same instants.
    int changes = 0;
    // Each step jumps to the end of the current span, which is the first instant of the next, so
    // no change in the range is skipped.
    for (int64_t at = At(2010, 1, 1); at < At(2037, 1, 1); ++changes) {
      const OffsetSpan listed = table.Lookup(at);
      const OffsetSpan computed = rule.Lookup(at);
      ASSERT_EQ(computed.offset, listed.offset) << name << " at " << at;
      ASSERT_EQ(computed.end, listed.end) << name << " at " << at;
      at = listed.end;
    }
    // The years 2010 to 2036 hold 54 changes, hence 55 spans. Without this count, two zones that
    // agreed on having no changes would pass.
    EXPECT_EQ(changes, 2 * 27 + 1) << name;  // two a year, plus the span the walk starts in
  }
}

TEST(ZoneTest, ReadsEveryVersionAndItsFooter) {
  struct Case {
    const char* name;
    ZoneFile data;
    int64_t at;
    int32_t offset;
  };
  // The lists are transition times, the type each one starts, and the offsets of the types. Type 0
  // holds before the first transition, so v1 gives 100 up to 999, 200 from 1000 and 300 from 2000.
  const ZoneFile v1{'\0', {1000, 2000}, {1, 2}, {100, 200, 300}, ""};
  ZoneFile v2 = v1;
  v2.version = '2';
  // Rule text counts hours west of UTC, so -1 is one hour east, or 3600. It takes over at the last
  // transition; with an unreadable or empty footer the 300 of type 2 stays in force.
  v2.footer = "<+01>-1";
  ZoneFile v2BadFooter = v2;
  v2BadFooter.footer = "???";
  ZoneFile v2NoFooter = v2;
  v2NoFooter.footer = "";
  // The hour -1 on the last Sunday of March means 23:00 on the Saturday, 28 March in 2026. At two
  // hours west that is 01:00 UTC on the 29th, where the cases switch from -7200 to -3600.
  const ZoneFile v3Rule{'3', {}, {}, {-7200}, "<-02>2<-01>,M3.5.0/-1,M10.5.0/0"};
  const ZoneFile v4Fixed{'4', {}, {}, {0}, "<+03>-3"};
  const ZoneFile v2Only{'2', {}, {}, {-600}, ""};
  const Case cases[] = {
      {"v1 before the first transition", v1, 999, 100},
      {"v1 at the first transition", v1, 1000, 200},
      {"v1 before the last transition", v1, 1999, 200},
      {"v1 after the last transition", v1, At(2100, 1, 1), 300},
      {"v2 between transitions", v2, 1500, 200},
      {"v2 at the last transition", v2, 2000, 3600},
      {"v2 far after it", v2, At(2100, 1, 1), 3600},
      {"v2 unreadable footer", v2BadFooter, At(2100, 1, 1), 300},
      {"v2 empty footer", v2NoFooter, At(2100, 1, 1), 300},
      {"v3 rule without transitions, before", v3Rule, At(2026, 3, 29, 0, 59, 59), -7200},
      {"v3 rule without transitions, after", v3Rule, At(2026, 3, 29, 1), -3600},
      {"v4", v4Fixed, At(2026, 1, 1), 10800},
      {"one type, no footer", v2Only, At(2026, 1, 1), -600},
  };
  for (const Case& c : cases) {
    const auto zone = Zone::FromTzif(BuildZoneFile(c.data));
    ASSERT_TRUE(zone) << c.name << ": " << zone.error().text;
    EXPECT_EQ(zone->Offset(c.at), c.offset) << c.name;
  }
  // The footer's span must not reach back over the last listed transition.
  const OffsetSpan after = Zone::FromTzif(BuildZoneFile(v2))->Lookup(5000);
  EXPECT_EQ(after.start, 2000);
  EXPECT_EQ(after.end, INT64_MAX);
}

TEST(ZoneTest, RefusesMalformedData) {
  const std::string good = BuildZoneFile({'2', {1000}, {0}, {3600}, "<+01>-1"});
  std::string badMagic = good;
  badMagic[0] = 'X';
  std::string badVersion = good;
  badVersion[4] = '5';
  struct Case {
    const char* name;
    std::string data;
  };
  // A header is 44 bytes, so 30 ends inside the first one. The longer cut counts a header, 7 data
  // bytes, the second header and 5 bytes more, which ends inside the first 8-byte transition time.
  const Case cases[] = {
      {"empty", ""},
      {"text", "Europe/Berlin\n"},
      {"bad magic", badMagic},
      {"unknown version", badVersion},
      {"truncated header", good.substr(0, 30)},
      {"truncated data", good.substr(0, 44 + 7 + 44 + 5)},
      {"no types", BuildZoneFile({'2', {}, {}, {}, ""})},
      {"transitions out of order", BuildZoneFile({'2', {2000, 1000}, {0, 0}, {0}, ""})},
      {"repeated transition", BuildZoneFile({'2', {1000, 1000}, {0, 0}, {0}, ""})},
      {"type index out of range", BuildZoneFile({'2', {1000}, {1}, {0}, ""})},
      {"offset out of range", BuildZoneFile({'2', {}, {}, {100000}, ""})},
  };
  // If the undamaged file were refused, the cases made from it would pass for the wrong reason.
  ASSERT_TRUE(Zone::FromTzif(good));
  for (const Case& c : cases) EXPECT_FALSE(Zone::FromTzif(c.data)) << c.name;
}

// A zone as the loader tests recognise it: by its offsets in July and January 2026.
struct Offsets {
  int32_t july, january;
  bool operator==(const Offsets&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Offsets& o) {
    return out << "{" << o.july << ", " << o.january << "}";
  }
};

class LoadZoneFromEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = root_ / "first";
    second_ = root_ / "second";
    Copy("Europe/Berlin", first_ / "Europe/Berlin");
    Copy("Asia/Kolkata", first_ / "Asia/Kolkata");
    // Berlin's data under the name UTC shows whether the file is read: it would give 7200 in July,
    // where 0 is expected.
    Copy("Europe/Berlin", first_ / "UTC");
    // Broken has a valid file in the second directory and OnlyBroken has none, which separates
    // moving on from giving up.
    Write(first_ / "Broken", "not a zone\n");
    Write(first_ / "OnlyBroken", "not a zone\n");
    Write(second_ / "Broken", BuildZoneFile({'2', {}, {}, {10800}, "<+03>-3"}));
    Write(second_ / "Asia/Kolkata", BuildZoneFile({'2', {}, {}, {10800}, "<+03>-3"}));
    Copy("America/New_York", second_ / "America/New_York");
    Copy("America/New_York", root_ / "localtime");
    Copy("Asia/Kolkata", root_ / "outside");
    dirs_ = {first_.string(), second_.string()};
  }

  // Creating the parent directories also makes "Europe" a directory inside first_, which one case
  // asks for by name.
  static void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static void Copy(const std::string& zone, const fs::path& to) {
    Write(to, ReadFile(kSystemZones + zone));
  }

  support::TempDir root_;
  fs::path first_, second_;
  std::vector<std::string> dirs_;
};

TEST_F(LoadZoneFromEnvTest, FollowsTheTzRules) {
  const Offsets utc{0, 0}, berlin{7200, 3600}, newYork{-14400, -18000}, kolkata{19800, 19800},
      plusThree{10800, 10800};
  const std::string outside = (root_ / "outside").string();
  struct Case {
    const char* name;
    std::optional<std::string> tz;
    Offsets expected;
  };
  // When nothing can be read the loader gives UTC, not an error, so the failing cases expect {0,
  // 0}. The missing absolute path ends in a name that first_ does hold, so a search of the
  // directories would show up as Berlin.
  const Case cases[] = {
      {"unset reads the local zone file", std::nullopt, newYork},
      {"empty", "", utc},
      {"UTC reads no file", "UTC", utc},
      {"colon then UTC", ":UTC", utc},
      {"colon alone", ":", utc},
      {"name in the first directory", "Europe/Berlin", berlin},
      {"colon then name", ":Europe/Berlin", berlin},
      {"name only in the second directory", "America/New_York", newYork},
      {"the first directory wins", "Asia/Kolkata", kolkata},
      {"absolute path", outside, kolkata},
      {"colon then absolute path", ":" + outside, kolkata},
      {"missing absolute path searches no directory", "/nowhere/Europe/Berlin", utc},
      {"unknown name", "Mars/Olympus", utc},
      {"a broken file gives way to the next directory", "Broken", plusThree},
      {"not a zone file", "OnlyBroken", utc},
      {"a directory", "Europe", utc},
      {"rule text is not read", "CET-1CEST,M3.5.0,M10.5.0/3", utc},
      // The name is the user's own, like an absolute path: ".." is taken as the system would.
      {"dot-dot leaving the directory", "../outside", kolkata},
      {"dot-dot inside the name", "Europe/../Europe/Berlin", berlin},
      {"dot-dot at the end", "Europe/..", utc},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> dirs(dirs_.begin(), dirs_.end());
    // Unset and empty must stay apart here: nullopt leads to the local zone file, New York in this
    // tree, while an empty string means UTC.
    const Zone zone = LoadZoneFromEnv(c.tz ? std::optional<std::string_view>(*c.tz) : std::nullopt,
                                      (root_ / "localtime").string(), dirs);
    const Offsets got{zone.Offset(At(2026, 7, 1)), zone.Offset(At(2026, 1, 1))};
    EXPECT_EQ(got, c.expected) << c.name;
  }
  const std::vector<std::string_view> noDirs;
  EXPECT_EQ(
      LoadZoneFromEnv(std::nullopt, (root_ / "missing").string(), noDirs).Offset(At(2026, 7, 1)),
      0);
}

TEST(LocalZoneTest, ReadsTheProcessEnvironment) {
  const support::ScopedEnv tz("TZ", std::nullopt);
  // The test cannot know the machine's own zone, so with TZ unset it compares against a direct
  // call with the default file and directories.
  const Zone fromLocalTime = LoadZoneFromEnv(std::nullopt, kLocalZoneFile, kZoneDirs);
  EXPECT_EQ(LocalZone().Offset(At(2026, 7, 1)), fromLocalTime.Offset(At(2026, 7, 1)));
  // LocalZone has to notice a changed TZ: a zone kept from an earlier call would fail this
  // expectation or the next.
  tz.Set("Europe/Berlin");
  EXPECT_EQ(LocalZone().Offset(At(2026, 7, 1)), 7200);
  tz.Set("");
  EXPECT_EQ(LocalZone().Offset(At(2026, 7, 1)), 0);
}

// The days come off the local date and the wall clock is kept, so a step over a clock change is
// not a multiple of 24 hours. Two days back from 10:00 CEST on 30 March is 10:00 CET on 28 March,
// 47 hours earlier.
TEST(CutoffTest, MovesTheWallClockBackByCalendarDays) {
  const Zone utc;
  const Zone berlin = RuleZone("CET-1CEST,M3.5.0,M10.5.0/3");
  const Zone newYork = RuleZone("EST5EDT,M3.2.0,M11.1.0");
  const Zone kolkata = RuleZone("IST-5:30");
  constexpr int32_t kCet = 3600, kCest = 7200, kEst = -18000, kEdt = -14400;
  struct Case {
    const char* name;
    const Zone& zone;
    int64_t now;
    int64_t days;
    int64_t cutoff;
    // The offset in force at the cutoff. For a skipped wall clock it differs from the offset the
    // expected cutoff is written with.
    int32_t offset;
  };
  // For a repeated wall clock, the offset in force at that reading taken as UTC is the one that
  // holds. 02:30 UTC on 25 October is after Berlin's change at 01:00 UTC, so CET gives the later
  // instant; 01:30 UTC on 1 November is before New York's at 06:00 UTC, so EDT gives the earlier.
  const Case cases[] = {
      {"days 0 is now", berlin, At(2026, 7, 1, 12, 0, 0, kCest), 0, At(2026, 7, 1, 12, 0, 0, kCest),
       kCest},
      {"over the spring change the wall clock stays", berlin, At(2026, 3, 30, 10, 0, 0, kCest), 2,
       At(2026, 3, 28, 10, 0, 0, kCet), kCet},
      {"over the autumn change the wall clock stays", berlin, At(2026, 10, 26, 10, 0, 0, kCet), 2,
       At(2026, 10, 24, 10, 0, 0, kCest), kCest},
      // 02:30 does not exist on 29 March: the offset at 02:30 UTC (CEST) gives 00:30 UTC,
      // which is still CET, so CET decides: 01:30 UTC, shown as 03:30 CEST.
      {"skipped wall clock east of UTC", berlin, At(2026, 3, 30, 2, 30, 0, kCest), 1,
       At(2026, 3, 29, 2, 30, 0, kCet), kCest},
      // West of UTC the same rule lands an hour early: 01:30 EST.
      {"skipped wall clock west of UTC", newYork, At(2026, 3, 9, 2, 30, 0, kEdt), 1,
       At(2026, 3, 8, 2, 30, 0, kEdt), kEst},
      {"repeated wall clock east of UTC takes the later", berlin, At(2026, 10, 26, 2, 30, 0, kCet),
       1, At(2026, 10, 25, 2, 30, 0, kCet), kCet},
      {"repeated wall clock west of UTC takes the earlier", newYork,
       At(2026, 11, 2, 1, 30, 0, kEst), 1, At(2026, 11, 1, 1, 30, 0, kEdt), kEdt},
      {"31 March minus 31 days is 28 February", berlin, At(2026, 3, 31, 12, 0, 0, kCest), 31,
       At(2026, 2, 28, 12, 0, 0, kCet), kCet},
      {"in a leap year 29 February", berlin, At(2024, 3, 31, 12, 0, 0, kCest), 31,
       At(2024, 2, 29, 12, 0, 0, kCet), kCet},
      {"the local date counts, east of UTC", kolkata, At(2026, 1, 1, 20), 1, At(2025, 12, 31, 20),
       19800},
      {"the local date counts, west of UTC", newYork, At(2026, 1, 2, 3), 1, At(2026, 1, 1, 3),
       kEst},
      {"negative days move forward", utc, At(2026, 1, 10, 8), -5, At(2026, 1, 15, 8), 0},
      {"a year back", newYork, At(2026, 7, 1, 9, 0, 0, kEdt), 365, At(2025, 7, 1, 9, 0, 0, kEdt),
       kEdt},
      {"far back, still in range", utc, At(2026, 1, 1), 100'000'000'000'000,
       At(2026, 1, 1) - 8'640'000'000'000'000'000, 0},
  };
  for (const Case& c : cases) {
    // The start carries offset 0, so the offset of the result can only come from the zone. The
    // nanoseconds must come through unchanged.
    const Time cutoff = Cutoff(Time::FromUnix(c.now, 123'456'789), c.days, c.zone);
    EXPECT_EQ(cutoff.UnixSeconds(), c.cutoff) << c.name;
    EXPECT_EQ(cutoff.Nanos(), 123'456'789) << c.name;
    EXPECT_EQ(cutoff.OffsetSeconds(), c.offset) << c.name;
  }
}

TEST(CutoffTest, AnyDayCountSaturatesInsteadOfOverflowing) {
  // Days whose seconds just fit in int64, or just do not.
  constexpr int64_t kEdge = INT64_MAX / 86400;
  // Must stay in ascending order, because the loop below compares each entry with the one before
  // it. kEdge is 106751991167300; one day more no longer fits in int64 as seconds. INT64_MIN is a
  // case of its own, as it cannot be negated within int64.
  const int64_t days[] = {INT64_MIN, INT64_MIN + 1, -kEdge - 2, -kEdge,    -1,       0,
                          1,         kEdge - 1,     kEdge,      kEdge + 2, INT64_MAX};
  const Zone zones[] = {Zone(), RuleZone("CET-1CEST,M3.5.0,M10.5.0/3"),
                        RuleZone("EST5EDT,M3.2.0,M11.1.0"), SystemZone("Europe/Berlin")};
  for (const Zone& zone : zones) {
    for (const int64_t now : {At(2026, 7, 1), At(1900, 1, 1), INT64_MIN, INT64_MAX}) {
      const Time start = Time::FromUnix(now);
      // The day count wins even from the opposite end of int64, since INT64_MAX days are 86400
      // times the whole positive range. Equality includes the nanoseconds, so going forward must
      // give the 999999999 of Max() and not the start's 0.
      EXPECT_EQ(Cutoff(start, INT64_MAX, zone), Time::Min()) << now;
      EXPECT_EQ(Cutoff(start, INT64_MIN, zone), Time::Max()) << now;
      // More days back never gives a later cutoff.
      for (size_t i = 1; i < std::size(days); ++i) {
        // Neighbouring day counts may both saturate to the same cutoff, so equal results are
        // allowed.
        EXPECT_LE(Cutoff(start, days[i], zone), Cutoff(start, days[i - 1], zone))
            << now << " days " << days[i];
      }
    }
  }
}

}  // namespace
}  // namespace civil_time
