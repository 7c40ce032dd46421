// The audit log read back, for -restore: what one earlier run moved to the recycle bin.
// It reads the lines with the writer's own records (report/audit_records.h), so the two
// cannot drift apart, and it reads nothing else of the log.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "run/events.h"

namespace report {

// One item the run moved to the recycle bin, as its log line recorded it.
struct MovedItem {
  run::DueItem item;
  std::string folder;
  // From an "abandoned" line: the move was sent, and whether it happened is unknown.
  bool abandoned = false;
};

// The items run `runId` moved to the bin, in the order of the log at `path`: its
// "deleted" lines with "recycle_bin", and its "abandoned" lines of moves to the bin.
// Fails, naming `path` as given, when the log cannot be read, when the run is not in it,
// or when it moved nothing to the bin. A line that is not one JSON object with the head
// every line starts with (a line cut off by a crash) belongs to no run and is passed over.
base::Result<std::vector<MovedItem>> ReadMovedItems(const std::string& path,
                                                    const std::string& runId);

}  // namespace report
