/*
 * Words the closing lines of -plan and -apply; SkipCounts tallies skipped items during the run,
 * and Warning() is for asking afterwards.
 */
#include "report/plan_lines.h"

#include "report/console_report.h"

namespace report {
namespace {

std::string items(int64_t count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

}  // namespace

std::string PlanWrittenLine(const run::Tally& tally, const std::string& path) {
  return "plan: " + items(tally.items) + " (" + SizeText(tally.bytes) + ") written to " + path;
}

void SkipCounts::ItemSkipped(std::string_view, const run::DueItem&, run::Skip why) {
  // The reason's value is the index, so each run::Skip must stay below kSkipReasons.
  ++counts_[static_cast<size_t>(why)];
}

std::optional<std::string> SkipCounts::Warning() const {
  int64_t total = 0;
  std::string reasons;
  for (size_t k = 0; k < counts_.size(); ++k) {
    // Reasons without items are left out: counts of 1, 0 and 3 give a total of 4 and two reasons.
    if (counts_[k] == 0) continue;
    total += counts_[k];
    reasons += (reasons.empty() ? "" : ", ") + std::to_string(counts_[k]) + " " +
               std::string(run::SkipWord(static_cast<run::Skip>(k)));
  }
  if (total == 0) return std::nullopt;
  return std::to_string(total) + (total == 1 ? " planned item was" : " planned items were") +
         " left alone: " + reasons;
}

std::string ApplySummaryLine(const run::Tally& tally, size_t planned, const std::string& path) {
  // The verb follows the unplanned count: "1 item due now is", but "0 items due now are".
  return "plan " + path + ": " + std::to_string(tally.skipped) + " of " +
         items(static_cast<int64_t>(planned)) + " left alone; " + items(tally.unplanned) +
         " due now " + (tally.unplanned == 1 ? "is" : "are") + " not in the plan and not deleted";
}

}  // namespace report
