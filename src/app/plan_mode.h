// -plan and -apply as a run sees them: the plan read and checked before sign-in, the
// settings and folders it names, and the plan written. The plan's format, and how it is
// applied to a folder, are the cleaning's (clean/plan_file.h, clean/plan_apply.h); the
// lines the console ends with are report/plan_lines.h's.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "civil_time/time.h"
#include "clean/clean.h"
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

}  // namespace app
