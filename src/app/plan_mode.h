// -plan and -apply as a run sees them: the plan read and checked before sign-in, the
// settings and folders it names, and the lines the console ends with. The plan's format,
// and how it is applied to a folder, are the cleaning's (clean/plan_file.h,
// clean/plan_apply.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "civil_time/time.h"
#include "clean/clean.h"
#include "run/events.h"
#include "clean/plan_file.h"
#include "cli/options.h"

namespace app {

// -apply's plan: read, of this version, whole, not stale and made for this configuration
// directory. The drive is checked once the run knows it (clean::CheckPlanDrive).
base::Result<clean::Plan> LoadPlan(const cli::Options& options, const civil_time::Time& now);

// A plan's folders, in its order, with its settings for each (which no option and no
// rule changes).
std::vector<std::string> UsePlan(const clean::Plan& plan, clean::Options& cleaning);

// Writes -plan's file, atomically and readable by its owner alone.
base::Status WritePlan(const std::string& path, const clean::Plan& plan);

// "plan: N items (SIZE) written to FILE", the closing line of -plan.
std::string PlanWrittenLine(const run::Tally& tally, const std::string& path);

// Counts the planned items -apply left alone, by reason.
class SkipCounts : public run::Observer {
 public:
  void ItemSkipped(std::string_view folder, const run::DueItem& item, run::Skip why) override;
  // "N planned items were left alone: 1 gone, 2 changed, 3 over the cap" (without
  // "warning: "), or nothing when every planned item went.
  std::optional<std::string> Warning() const;

 private:
  std::array<int64_t, run::kSkipReasons> counts_ = {};
};

// The closing line of -apply: how many of the plan's items were left alone, and how many
// items due now it does not name.
std::string ApplySummaryLine(const run::Tally& tally, size_t planned, const std::string& path);

}  // namespace app
