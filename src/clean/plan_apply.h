// -apply: a reviewed plan deleted exactly. The run lists and judges each folder the plan
// names as a dry run with the plan's settings would, and then deletes an item only when
// the plan names it and it is still as planned: in the fresh listing with the same file
// ID, update time and size, and still due (a folder planned whole still wholly old with
// the same count of items). Anything else the plan names is skipped with its reason, and
// an item due now that the plan does not name is only counted: nobody reviewed it.
//
// It sits between the cleaning and the drive, so the judgement itself is the one every
// run uses: it sees each listed item go by, and filters a folder's due items once they
// are judged (Options::admit).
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
#include "clean/drive.h"
#include "clean/plan_file.h"

namespace clean {

class PlanApplier : public Drive {
 public:
  // `drive` and `plan` must outlive this.
  PlanApplier(Drive& drive, const Plan& plan);

  base::Status List(const std::string& folderId, const drive::PageVisitor& onPage) override;
  DeletionAnswer Delete(const std::string& driveId, const std::string& fileId) override {
    return drive_.Delete(driveId, fileId);
  }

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

  Drive& drive_;
  std::map<std::string, std::vector<const PlannedItem*>, std::less<>> byFolder_;
  std::set<std::string, std::less<>> planned_;
  // Of the folder being listed only: a file ID is unique in a drive, but an item that
  // moved to another configured folder is gone from the one it was planned in.
  std::map<std::string, Seen, std::less<>> seen_;
};

}  // namespace clean
