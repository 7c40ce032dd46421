#include "app/plan_mode.h"

#include <utility>

#include "base/atomic_write.h"
#include "report/console_report.h"

namespace app {
namespace {

std::string items(int64_t count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

}  // namespace

base::Result<clean::Plan> LoadPlan(const cli::Options& options, const civil_time::Time& now) {
  auto plan = clean::ReadPlan(options.applyPath);
  if (!plan) return plan;
  if (auto usable = clean::CheckPlan(*plan, options.applyPath, now, options.configDir); !usable) {
    return std::unexpected(usable.error());
  }
  return plan;
}

std::vector<std::string> UsePlan(const clean::Plan& plan, clean::Options& cleaning) {
  std::vector<std::string> folderIds;
  cleaning.rules.clear();
  for (const auto& folder : plan.head.folders) {
    folderIds.push_back(folder->folder);
    cleaning.rules[folder->folder] = clean::SettingsOf(*folder);
    // -apply -trash moves the plan's items to the recycle bin even where the plan was
    // made to delete them for good: a way back is never less safe.
    if (cleaning.folder.trash) cleaning.rules[folder->folder].trash = true;
  }
  return folderIds;
}

base::Status WritePlan(const std::string& path, const clean::Plan& plan) {
  if (auto written = base::WriteFileAtomic(path, clean::PlanText(plan), 0600); !written) {
    return base::Fail("cannot write the plan " + path + ": " + written.error().text);
  }
  return {};
}

std::string PlanWrittenLine(const run::Tally& tally, const std::string& path) {
  return "plan: " + items(tally.items) + " (" + report::SizeText(tally.bytes) + ") written to " +
         path;
}

void SkipCounts::ItemSkipped(std::string_view, const run::DueItem&, run::Skip why) {
  ++counts_[static_cast<size_t>(why)];
}

std::optional<std::string> SkipCounts::Warning() const {
  int64_t total = 0;
  std::string reasons;
  for (size_t k = 0; k < counts_.size(); ++k) {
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
  return "plan " + path + ": " + std::to_string(tally.skipped) + " of " +
         items(static_cast<int64_t>(planned)) + " left alone; " + items(tally.unplanned) +
         " due now " + (tally.unplanned == 1 ? "is" : "are") + " not in the plan and not deleted";
}

}  // namespace app
