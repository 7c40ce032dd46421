// Every zone file of the machine read by our zone code and by the C library (glibc's
// localtime_r under the same TZ), compared offset by offset: at each transition of
// 1970-2037 and one second either side, and at random instants from 1800 to 2100. Only
// the offset is compared; abbreviations and the DST flag are not kept by our code.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "civil_time/local_time.h"
#include "support/temp_dir.h"
#include "support/zone_file.h"

namespace civil_time {
namespace {

namespace fs = std::filesystem;

const fs::path kZoneRoot = "/usr/share/zoneinfo";
constexpr int64_t k1970 = 0;
constexpr int64_t k2038 = 2145916800;  // 2038-01-01T00:00:00Z
constexpr int64_t k1800 = -5364662400;
constexpr int64_t k2100 = 4102444800;
constexpr int kRandomInstantsPerZone = 2000;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint64_t big(std::string_view bytes) {
  uint64_t value = 0;
  for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

// The transition times listed in a zone file (the 64-bit block where there is one), read
// here independently of the code under test so that a transition it missed is still
// visited. Empty for anything malformed.
std::vector<int64_t> listedTransitions(std::string_view data) {
  auto counts = [&](size_t at, uint64_t(&c)[6]) {
    if (data.size() < at + 44 || data.substr(at, 4) != "TZif") return false;
    for (int i = 0; i < 6; ++i) c[i] = big(data.substr(at + 20 + 4 * i, 4));
    return true;
  };
  auto blockSize = [](const uint64_t(&c)[6], size_t timeSize) {
    // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    return c[3] * (timeSize + 1) + c[4] * 6 + c[5] + c[2] * (timeSize + 4) + c[1] + c[0];
  };
  uint64_t c[6];
  if (!counts(0, c)) return {};
  size_t at = 44;
  size_t timeSize = 4;
  if (data[4] != '\0') {
    at += blockSize(c, 4);
    if (!counts(at, c)) return {};
    at += 44;
    timeSize = 8;
  }
  if (data.size() < at + c[3] * timeSize) return {};
  std::vector<int64_t> times;
  for (uint64_t i = 0; i < c[3]; ++i) {
    const uint64_t raw = big(data.substr(at + i * timeSize, timeSize));
    times.push_back(timeSize == 4 ? static_cast<int32_t>(static_cast<uint32_t>(raw))
                                  : static_cast<int64_t>(raw));
  }
  return times;
}

// The rule text a zone file ends with, or empty.
std::string footer(std::string_view data) {
  if (!data.ends_with('\n')) return {};
  data.remove_suffix(1);
  const size_t open = data.rfind('\n');
  return open == std::string_view::npos ? std::string() : std::string(data.substr(open + 1));
}

// Sets TZ for glibc and puts the process's own value back on every way out of a test.
// localtime_r reads TZ only through tzset, so each change, the last one back included, is
// followed by one: otherwise later tests would still see this test's zone.
class ScopedTz {
 public:
  ~ScopedTz() {
    tz_.reset();
    ::tzset();
  }
  void Set(const std::string& value) const {
    tz_->Set(value);
    ::tzset();
  }

 private:
  std::optional<support::ScopedEnv> tz_{std::in_place, "TZ"};
};

struct Mismatch {
  std::string zone;
  int64_t at;
  int32_t ours;
  long glibc;
};

TEST(ZoneGlibcTest, EveryZoneFileAgreesWithLocaltime) {
  if (!fs::is_directory(kZoneRoot)) GTEST_SKIP() << "no " << kZoneRoot;
  const ScopedTz tz;

  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(kZoneRoot); it != fs::end(it); ++it) {
    const auto relative = it->path().lexically_relative(kZoneRoot).string();
    if (relative == "posix" || relative == "right") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());

  std::mt19937_64 random(20261215);
  std::uniform_int_distribution<int64_t> anyInstant(k1800, k2100 - 1);
  int zones = 0;
  int64_t instants = 0;
  int64_t nonZero = 0;
  std::vector<Mismatch> mismatches;
  for (const auto& file : files) {
    const std::string data = slurp(file);
    if (!data.starts_with("TZif")) continue;  // zone.tab, tzdata.zi, leapseconds and such
    auto zone = Zone::FromTzif(data);
    ASSERT_TRUE(zone) << file << ": " << zone.error().text;
    ++zones;

    // TZ and tzset once per zone; localtime_r then reads the loaded zone.
    tz.Set(":" + file.string());
    std::set<int64_t> moments;
    auto around = [&](int64_t t) {
      for (const int64_t m : {t - 1, t, t + 1}) {
        if (m >= k1970 && m < k2038) moments.insert(m);
      }
    };
    for (const int64_t t : listedTransitions(data)) around(t);
    // Transitions our code finds, the footer rule's included.
    for (int64_t t = k1970; t < k2038;) {
      const OffsetSpan span = zone->Lookup(t);
      ASSERT_GT(span.end, t) << file << ": a span that does not move on";
      if (span.end >= k2038) break;
      around(span.end);
      t = span.end;
    }
    for (int i = 0; i < kRandomInstantsPerZone; ++i) moments.insert(anyInstant(random));

    for (const int64_t at : moments) {
      const time_t t = static_cast<time_t>(at);
      struct tm local {};
      ASSERT_NE(::localtime_r(&t, &local), nullptr) << file << " at " << at;
      ++instants;
      if (local.tm_gmtoff != 0) ++nonZero;
      const int32_t ours = zone->Offset(at);
      if (ours != local.tm_gmtoff) {
        mismatches.push_back(
            {file.lexically_relative(kZoneRoot).string(), at, ours, local.tm_gmtoff});
      }
    }
  }

  std::cout << "zones compared: " << zones << ", instants compared: " << instants
            << " (glibc east or west of UTC at " << nonZero << ")"
            << ", disagreements: " << mismatches.size() << "\n";
  RecordProperty("zones", zones);
  RecordProperty("instants", std::to_string(instants));
  EXPECT_GT(zones, 300);
  // Proof that TZ took hold: most instants of most zones are off UTC.
  EXPECT_GT(nonZero, instants / 2);
  for (size_t i = 0; i < mismatches.size() && i < 200; ++i) {
    const auto& m = mismatches[i];
    ADD_FAILURE() << m.zone << " at " << m.at << ": ours " << m.ours << ", glibc " << m.glibc;
  }
}

// The one difference known between glibc and RFC 8536, shown on a made-up zone since no
// system file has it: before the first transition the RFC (section 3.2) says time type 0
// holds, and glibc instead takes the first type that is not daylight time. Our code follows
// the RFC. zic always writes a standard-time type 0, so real files agree (test above).
TEST(ZoneGlibcTest, BeforeTheFirstTransitionTypeZeroHoldsEvenWhereGlibcDiffers) {
  constexpr int64_t kTransition = 1000000;
  const std::string file = support::BuildZoneFile({
      .version = '2',
      .transitions = {kTransition},
      .transitionTypes = {1},
      // Type 0: +1h, daylight time; type 1: UTC, standard time.
      .types = {{3600, true, "DST"}, {0, false, "STD"}},
      .footer = "STD0",
      // Both blocks whole, so that glibc reads the same types whichever it takes.
      .fullFirstBlock = true,
  });
  auto zone = Zone::FromTzif(file);
  ASSERT_TRUE(zone) << zone.error().text;
  EXPECT_EQ(zone->Offset(kTransition - 1), 3600);
  EXPECT_EQ(zone->Offset(kTransition), 0);

  const support::TempDir dir;
  dir.Write("zone", file);
  ASSERT_EQ(dir.Read("zone"), file);
  const ScopedTz tz;
  tz.Set(":" + dir.PathOf("zone"));
  const time_t before = kTransition - 1;
  struct tm local {};
  ASSERT_NE(::localtime_r(&before, &local), nullptr);
  EXPECT_EQ(local.tm_gmtoff, 0) << "glibc now follows RFC 8536 here; the comment above is stale";
}

// The system files list their transitions up to 2037, so the rule at their end decides only
// after that. Here each distinct rule is read alone, by TzRule and by glibc as a TZ value,
// at every change from 1970 to 2100 and one second either side, and at random instants.
TEST(ZoneGlibcTest, EveryFooterRuleAgreesWithLocaltime) {
  if (!fs::is_directory(kZoneRoot)) GTEST_SKIP() << "no " << kZoneRoot;
  const ScopedTz tz;
  std::set<std::string> rules;
  for (auto it = fs::recursive_directory_iterator(kZoneRoot); it != fs::end(it); ++it) {
    const auto relative = it->path().lexically_relative(kZoneRoot).string();
    if (relative == "posix" || relative == "right") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    const std::string data = slurp(it->path());
    if (data.starts_with("TZif") && !footer(data).empty()) rules.insert(footer(data));
  }

  std::mt19937_64 random(20261216);
  std::uniform_int_distribution<int64_t> inRange(k1970, k2100 - 1);
  int64_t instants = 0;
  std::vector<Mismatch> mismatches;
  for (const auto& text : rules) {
    const auto rule = TzRule::Parse(text);
    ASSERT_TRUE(rule) << text;
    tz.Set(text);
    std::set<int64_t> moments;
    for (int64_t t = k1970; t < k2100;) {
      const OffsetSpan span = rule->Lookup(t);
      ASSERT_GT(span.end, t) << text << ": a span that does not move on";
      if (span.end >= k2100) break;
      moments.insert({span.end - 1, span.end, span.end + 1});
      t = span.end;
    }
    // Changes glibc sees and TzRule does not are only found by chance.
    for (int i = 0; i < kRandomInstantsPerZone; ++i) moments.insert(inRange(random));
    for (const int64_t at : moments) {
      const time_t t = static_cast<time_t>(at);
      struct tm local {};
      ASSERT_NE(::localtime_r(&t, &local), nullptr) << text << " at " << at;
      ++instants;
      if (rule->Lookup(at).offset != local.tm_gmtoff) {
        mismatches.push_back({text, at, rule->Lookup(at).offset, local.tm_gmtoff});
      }
    }
  }

  std::cout << "footer rules compared: " << rules.size() << ", instants compared: " << instants
            << ", disagreements: " << mismatches.size() << "\n";
  RecordProperty("rules", static_cast<int>(rules.size()));
  RecordProperty("rule_instants", std::to_string(instants));
  EXPECT_GT(rules.size(), 20u);
  for (size_t i = 0; i < mismatches.size() && i < 200; ++i) {
    const auto& m = mismatches[i];
    ADD_FAILURE() << m.zone << " at " << m.at << ": ours " << m.ours << ", glibc " << m.glibc;
  }
}

}  // namespace
}  // namespace civil_time
