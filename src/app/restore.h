// -restore RUN_ID: puts back what one earlier run moved to the recycle bin, as its audit
// log (-log) recorded it. The items are read from the log before anything is sent; then
// the run signs in as usual and asks the service to restore each item, in the order the
// run moved them, one a request or in batches (-batch). It reads neither the folder list's
// IDs nor the rules file, and deletes nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "civil_time/time.h"
#include "clean/drive.h"
#include "clean/events.h"
#include "cli/options.h"
#include "report/audit_log.h"

namespace app {

// One item the run moved to the recycle bin, as its log line recorded it.
struct MovedItem {
  clean::DueItem item;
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

class Session;

// The restore, from the log's reading to "Done!", over the run's `session` (its outputs,
// sign-in and stop). `runId` is this run's own ID, for its lines in the log, which is
// opened into `log` and added to the session's outputs: `log` must outlive every event the
// session tells. The error is the run's stop: fatal, or, once a stop signal came, the
// signal's.
base::Status RestoreRun(const cli::Options& options, const std::string& runId,
                        std::function<civil_time::Time()> now, std::shared_ptr<base::Clock> clock,
                        Session& session, std::unique_ptr<report::AuditLog>& log);

}  // namespace app
