// The console's lines about a cleaning, formatted from the events' values.
#include "report/console_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/time_at.h"

namespace report {
namespace {

using support::At;

// The width is a minimum, not a limit: INT64_MAX and INT64_MIN need 19 and 20 characters and must
// come out whole, past the 15 columns. The sign counts towards the width, so -42 gets 12 spaces of
// padding. A tab inside a name is passed on as it is, which leaves the name as the last field for
// a reader that splits the line.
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
    // With no creation time the item keeps its default createdAt, which the last case expects to
    // print as 01/Jan/0001 00:00:00.
    if (c.created) item.createdAt = At(*c.created);
    item.size = c.size;
    item.name = c.name;
    EXPECT_EQ(ReportLine(item), c.line) << c.name;
  }
}

// The line feed in the folder's name must come out escaped, or one warning would spread over two
// lines. Counts of 1 take the singular, 0 the plural. 10254 bytes are 10.01 KiB and so read as
// 10.0 KiB.
TEST(Messages, CapWarningAndDryRunSummary) {
  EXPECT_EQ(CapWarning("f\n2", 5, 3),
            "folder \"f\\n2\" left alone: its 5 old items would take this run past -max-delete 3");
  EXPECT_EQ(CapWarning("f", 1, 0),
            "folder \"f\" left alone: its 1 old item would take this run past -max-delete 0");
  EXPECT_EQ(DryRunSummary({.items = 3, .bytes = 10254}),
            "dry run: a real run would have deleted 3 items (10.0 KiB); nothing was deleted");
  EXPECT_EQ(DryRunSummary({.items = 1, .bytes = 1}),
            "dry run: a real run would have deleted 1 item (1 byte); nothing was deleted");
  EXPECT_EQ(DryRunSummary({}),
            "dry run: a real run would have deleted 0 items (0 bytes); nothing was deleted");
}

// The cases sit on either side of each change of form: 1023 to 1024 for the unit, 51 to 52 bytes
// over 1 KiB for the rounding. INT64_MAX is one byte short of 8 EiB, so it also shows that
// rounding up does not overflow.
TEST(Messages, SizeInBinaryUnits) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {512, "512 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.0 KiB"},
      {10 * 1024, "10.0 KiB"},
      {1024 + 51, "1.0 KiB"},        // 1.0498: rounds down
      {1024 + 52, "1.1 KiB"},        // 1.0508: rounds up
      {1024 * 1024 - 1, "1.0 MiB"},  // 1023.999 KiB would show as 1024.0 KiB
      {700LL * 1024 * 1024, "700.0 MiB"},
      {1288490189LL, "1.2 GiB"},
      {INT64_MAX, "8.0 EiB"},
      {-5, "0 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// The hours appear once they are needed: 4000 s is 1 h, 6 min and 40 s, hence 1:06:40, while 61 s
// stays 1:01. The count comes from `deleted`, not `items`: 5 due items with 3 deleted read as 3.
TEST(Messages, RunSummary) {
  struct Case {
    const char* name;
    Tally tally;
    int64_t seconds;
    const char* line;
  };
  const Case cases[] = {
      {"nothing to do", {}, 0, "deleted 0 items (0 bytes) in 0:00"},
      {"one item", {.deleted = 1, .deletedBytes = 1}, 7, "deleted 1 item (1 byte) in 0:07"},
      {"refusals and folders left alone",
       {.items = 5, .deleted = 3, .deletedBytes = 10240, .refused = 2, .leftAlone = 1},
       61,
       "deleted 3 items (10.0 KiB) in 1:01; 2 refused; 1 folder left alone"},
      {"past an hour, several folders",
       {.deleted = 4000, .deletedBytes = 734003200, .leftAlone = 2},
       4000,
       "deleted 4000 items (700.0 MiB) in 1:06:40; 2 folders left alone"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunSummary(c.tally, c.seconds), c.line) << c.name;
}

}  // namespace
}  // namespace report
