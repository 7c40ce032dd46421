#include "app/plan_mode.h"

#include <utility>

#include "base/atomic_write.h"

namespace app {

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

}  // namespace app
