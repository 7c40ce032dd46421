// The console's closing lines of -plan and -apply, and the count of the planned items
// -apply left alone that its warning gives. Reading, checking and writing the plan are
// app/plan_mode.h's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/events.h"

namespace report {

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

}  // namespace report
