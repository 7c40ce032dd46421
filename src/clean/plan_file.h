// The plan of -plan and -apply: what a dry run would delete, written so that a person can
// read it and a later run can delete exactly that. JSON Lines: first a head (the plan's
// version, when and for which configuration directory and drive it was made, and each
// folder's settings), then one line per item, in the order a run would delete them. The
// plan holds no token and nothing that signs in.
//
// The reader refuses rather than guesses: a file that is not a whole plan of this version
// (a line cut short, an item of a folder the head does not name, an item twice) is
// damaged. Lines may be removed by hand, which takes their items out of the plan; that
// is what reviewing a plan is for.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "civil_time/time.h"
#include "clean/run_names.h"

namespace clean {

inline constexpr int64_t kPlanVersion = 1;
// A plan older than this is refused: the drive it describes has had time to change too
// much for "still as planned" to mean what its reader saw.
inline constexpr std::chrono::hours kPlanLife{24 * 7};

// The settings one folder was judged with, its cutoff included.
struct PlannedFolder : FolderSettings {
  std::string folder;
};

struct PlanHead {
  int64_t version = 0;
  std::optional<civil_time::Time> made;
  std::string src;  // the configuration directory, as given
  std::string driveId;
  std::vector<std::optional<PlannedFolder>> folders;
};

// One item: a due item as the dry run judged it, and the folder whose pass found it. For
// a folder deleted whole, `size` (and `bytes`, for the reader's eye) is its files' total.
struct PlannedItem : DueItem {
  std::string folder;
  int64_t bytes = 0;
};

struct Plan {
  PlanHead head;
  std::vector<PlannedItem> items;
};

// The settings `plan` judged `folder` with, ready for a pass.
inline const FolderSettings& SettingsOf(const PlannedFolder& folder) { return folder; }

// The plan as text, a line feed after each line.
std::string PlanText(const Plan& plan);

// Reads the plan at `path`. Errors read "plan PATH ...": cannot be read, not a plan, of
// another version, or damaged (with the line and what is wrong).
base::Result<Plan> ReadPlan(const std::string& path);

// Whether `plan` (read from `path`) may be applied at `now` by a run on `configDir`: made
// no more than kPlanLife ago, for the same configuration directory (compared as cleaned
// paths, so "cfg/" and "./cfg" are one).
base::Status CheckPlan(const Plan& plan, const std::string& path, const civil_time::Time& now,
                       const std::string& configDir);

// Whether `driveId`, the drive this run chose, is the plan's.
base::Status CheckPlanDrive(const Plan& plan, const std::string& path, const std::string& driveId);

// Gathers a dry run's plan from its events: each folder's settings as its pass starts, so
// that a folder whose listing failed (-keep-going) is still named and listed again by
// -apply, and each item it would delete (an item met twice, as when a folder is listed
// twice, once).
class PlanRecorder : public Observer {
 public:
  void PassStarted(std::string_view folder, const FolderSettings& settings,
                   const civil_time::Time& cutoff) override;
  void ItemDone(std::string_view folder, const DueItem& item, ItemOutcome outcome,
                std::string_view error) override;

  // The plan, once the run is over and its drive and directory are known.
  Plan Take(const civil_time::Time& made, std::string src, std::string driveId) &&;

 private:
  std::vector<std::optional<PlannedFolder>> folders_;
  std::vector<PlannedItem> items_;
  std::set<std::string, std::less<>> fileIds_;
};

}  // namespace clean
