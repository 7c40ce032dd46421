/*
 * Checks two rules of the cleaning against tables of cases: when an item counts as old, and when a
 * folder's due items exceed the deletion cap. Each failure prints its row's name.
 */
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/time_at.h"

namespace clean {
namespace {

using support::At;

TEST(IsOld, EitherTimeStrictlyBeforeTheCutoffAndNeverAMissingOne) {
  // This is 09:00:00Z, so the row at 09:00Z is the same instant and not old, while
  // 08:59:59.999999999Z is.
  const civil_time::Time cutoff = At("2026-12-13T10:00:00+01:00");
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
    // A time the row omits is never assigned, so such rows show that a missing time alone makes
    // nothing old.
    if (c.created) file.CreatedAt = At(*c.created);
    if (c.updated) file.UpdatedAt = At(*c.updated);
    EXPECT_EQ(IsOld(file, cutoff), c.old) << c.name;
  }
}

TEST(PassesCap, TheWholeFolderMustFitUnderTheCap) {
  struct Case {
    const char* name;
    // Near INT64_MAX, adding already and due would overflow a signed integer, so the check must
    // avoid that sum.
    int64_t already, due, maxDelete;
    // True means over the cap: 2 + 4 exceeds 5, while 2 + 3 just fits.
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

}  // namespace
}  // namespace clean
