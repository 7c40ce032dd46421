// -restore RUN_ID: puts back what one earlier run moved to the recycle bin, as its audit
// log (-log) recorded it. It is a run like the others (app/command.h): its own start and
// end lines in that same log, -verbose, the metrics file and the pings. The items are read
// from the log before anything is sent; then the run signs in as usual and asks the
// service to restore each item, in the order the run moved them, one a request or in
// batches (-batch). It reads neither the folder list's IDs nor the rules file, and deletes
// nothing; with -dry-run it prints what it would put back and sends nothing.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "run/events.h"

namespace app {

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
// or when it moved nothing to the bin. A line that is not one JSON object (a line cut off
// by a crash) belongs to no run and is passed over.
base::Result<std::vector<MovedItem>> ReadMovedItems(const std::string& path,
                                                    const std::string& runId);

}  // namespace app
