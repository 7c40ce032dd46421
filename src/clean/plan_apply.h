// -apply: a reviewed plan deleted exactly. The run lists and judges each folder the plan
// names as a dry run with the plan's settings would, and then deletes an item only when
// the plan names it and it is still as planned: in the fresh listing with the same file
// ID, update time and size, and still due (a folder planned whole still wholly old with
// the same count of items). Anything else the plan names is skipped with its reason, and
// an item due now that the plan does not name is only counted: nobody reviewed it.
//
// It is no drive of its own: the cleaning runs on the real drive with the judgement every
// run uses, and the applier only watches each listed page go by (Options::pageListed) and
// filters a folder's due items once they are judged (Options::admit). Removing, batches,
// the recycle bin and the stop are the cleaning's, as in any run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "civil_time/time.h"
#include "clean/clean.h"
#include "clean/plan_file.h"
#include "drive/file_list.h"

namespace clean {

class PlanApplier {
 public:
  // `plan` must outlive this.
  explicit PlanApplier(const Plan& plan);
  PlanApplier(const PlanApplier&) = delete;
  PlanApplier& operator=(const PlanApplier&) = delete;

  // Sets `options`' listing watch and filter to this applier, which must outlive the run
  // that uses them.
  void Attach(Options& options);

  // Notes what a listed page shows of the plan's items.
  void Listed(const std::vector<std::optional<drive::File>>& page);

  // Once `folder`'s tree is listed and judged: leaves in `due` what the plan names and is
  // still as planned, in the order judged, and returns the plan's other items of the
  // folder (as planned, in the plan's order) with the reason for each.
  Admitted Admit(std::string_view folder, std::vector<DueItem>& due);

 private:
  // What the listing showed of a planned item.
  struct Seen {
    std::optional<civil_time::Time> updatedAt;
    int64_t size = 0;
  };

  std::map<std::string, std::vector<const PlannedItem*>, std::less<>> byFolder_;
  std::set<std::string, std::less<>> planned_;
  // Of the folder being listed only: a file ID is unique in a drive, but an item that
  // moved to another configured folder is gone from the one it was planned in.
  std::map<std::string, Seen, std::less<>> seen_;
};

}  // namespace clean
