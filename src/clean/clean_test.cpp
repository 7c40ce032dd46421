#include "clean/clean.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clean/console_report.h"

namespace clean {
namespace {

civil_time::Time at(const char* text) { return civil_time::Time::ParseRFC3339(text).value(); }

TEST(IsOld, EitherTimeStrictlyBeforeTheCutoffAndNeverAMissingOne) {
  const civil_time::Time cutoff = at("2026-12-13T10:00:00+01:00");
  struct Case {
    const char* name;
    std::optional<const char*> created, updated;
    bool old;
  } cases[] = {
      {"created before", "2026-12-01T00:00:00Z", "2026-12-15T00:00:00Z", true},
      {"updated before", "2026-12-15T00:00:00Z", "2026-12-01T00:00:00Z", true},
      {"both after", "2026-12-14T00:00:00Z", "2026-12-14T00:00:00Z", false},
      {"equal instant in another offset", "2026-12-13T09:00:00Z", "2026-12-13T09:00:00Z", false},
      {"a nanosecond before", "2026-12-13T08:59:59.999999999Z", std::nullopt, true},
      {"no times at all", std::nullopt, std::nullopt, false},
      {"only a recent one", std::nullopt, "2026-12-14T00:00:00Z", false},
  };
  for (const auto& c : cases) {
    drive::File file;
    if (c.created) file.CreatedAt = at(*c.created);
    if (c.updated) file.UpdatedAt = at(*c.updated);
    EXPECT_EQ(IsOld(file, cutoff), c.old) << c.name;
  }
}

TEST(ReportLine, CreationTimeInItsOwnOffsetSizeInFifteenColumnsNameAsReceived) {
  struct Case {
    std::optional<const char*> created;
    int64_t size;
    const char* name;
    const char* line;
  } cases[] = {
      {"2024-03-05T09:07:03+05:30", 0, "a", "05/Mar/2024 09:07:03\t              0\ta"},
      {"2024-03-05T09:07:03.9-08:00", -42, "b", "05/Mar/2024 09:07:03\t            -42\tb"},
      {"2000-01-01T00:00:00Z", INT64_MAX, "c", "01/Jan/2000 00:00:00\t9223372036854775807\tc"},
      {"2000-01-01T00:00:00Z", INT64_MIN, "d", "01/Jan/2000 00:00:00\t-9223372036854775808\td"},
      {"2000-01-01T00:00:00Z", 1, "tab\there ✓",
       "01/Jan/2000 00:00:00\t              1\ttab\there ✓"},
      {std::nullopt, 5, "e", "01/Jan/0001 00:00:00\t              5\te"},
  };
  for (const auto& c : cases) {
    DueItem item;
    if (c.created) item.createdAt = at(*c.created);
    item.size = c.size;
    item.name = c.name;
    EXPECT_EQ(ReportLine(item), c.line) << c.name;
  }
}

TEST(PassesCap, TheWholeFolderMustFitUnderTheCap) {
  struct Case {
    const char* name;
    int64_t already, due, maxDelete;
    bool passes;
  } const cases[] = {
      {"no limit", 0, 1000, -1, false},
      {"any negative cap is no limit", INT64_MAX, INT64_MAX, INT64_MIN, false},
      {"fits exactly", 2, 3, 5, false},
      {"one too many", 2, 4, 5, true},
      {"cap of 0", 0, 1, 0, true},
      {"cap of 0, nothing due", 0, 0, 0, false},
      {"huge counts do not overflow", INT64_MAX - 1, INT64_MAX, INT64_MAX, true},
      {"huge cap", 1, INT64_MAX - 1, INT64_MAX, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PassesCap(c.already, c.due, c.maxDelete), c.passes) << c.name;
  }
}

TEST(Messages, CapWarningAndDryRunSummary) {
  EXPECT_EQ(CapWarning("f\n2", 5, 3),
            "folder \"f\\n2\" left alone: its 5 old items would take this run past -max-delete 3");
  EXPECT_EQ(CapWarning("f", 1, 0),
            "folder \"f\" left alone: its 1 old item would take this run past -max-delete 0");
  EXPECT_EQ(DryRunSummary({.items = 3, .bytes = 10254}),
            "dry run: a real run would have deleted 3 items (10254 bytes); nothing was deleted");
  EXPECT_EQ(DryRunSummary({.items = 1, .bytes = 1}),
            "dry run: a real run would have deleted 1 item (1 byte); nothing was deleted");
  EXPECT_EQ(DryRunSummary({}),
            "dry run: a real run would have deleted 0 items (0 bytes); nothing was deleted");
}

}  // namespace
}  // namespace clean
