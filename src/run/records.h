// Room run/: the records of a run as a whole, which the cleaning (clean/), the outputs
// (report/) and the run itself (app/) all speak of: its settings as it starts, its one
// tally, a retry, and how it ended (got to its end, or stopped); and the story of a run as
// events (run/events.h), told by the cleaning and app/ and heard by the outputs. Headers
// only, no code: the cleaning counts the tally and every output reads that same record.
#pragma once

#include <cstdint>
#include <string>

#include "civil_time/time.h"

namespace run {

// What a run has done. A refused deletion still counts among `items`: the cap limits
// what the run asks for, and a dry run cannot know what would be refused.
struct Tally {
  int64_t items = 0;  // reported, and so asked for (or in a dry run, would have been)
  int64_t bytes = 0;  // their sizes added up, held at the int64 limits
  int64_t deleted = 0;
  int64_t deletedBytes = 0;
  int64_t refused = 0;
  int64_t leftAlone = 0;  // folders
  // Of `deleted`: the items moved to the recycle bin, which still take the drive's space.
  int64_t trashed = 0;
  int64_t trashedBytes = 0;
  // -apply: the plan's items left alone, and the items due now that the plan does not name
  // (not deleted either).
  int64_t skipped = 0;
  int64_t unplanned = 0;
  // -restore: the items put back from the recycle bin; one the service would not put
  // back counts among `refused`.
  int64_t restored = 0;
  int64_t restoredBytes = 0;
};

// The run's settings, told as it starts.
struct RunStart {
  std::string version;
  std::string src;  // the configuration directory, as given
  // Of the first folder: an -apply's from its plan, a -restore's from the command line.
  int64_t days = 0;
  civil_time::Time cutoff;  // in the local zone
  bool dryRun = false;
  int64_t maxDelete = -1;
  int64_t retries = 0;
  std::string timeout;  // as Go writes durations: "1m0s", "0s" for no limit
};

// How a run that got to its end ended.
struct RunEnd {
  int exitStatus = 0;  // final: every output has been flushed
  Tally tally;
  int64_t requests = 0;  // HTTP requests sent, renewals included
  int64_t retries = 0;   // requests sent again after a passing failure
};

// How a run that did not get to its end stopped: a fatal stop (`signal` empty, `error` its
// cause, `folder` the folder whose listing failed if that was it) or a stop signal.
struct RunStop {
  int exitStatus = 0;
  std::string error;
  std::string folder;
  std::string signal;  // "SIGTERM"; empty for a fatal stop
  Tally tally;         // what was done before the stop
  int64_t requests = 0;
  int64_t retries = 0;
};

// The last word on a run, whatever its end, once its exit status is final: what outputs
// that speak of the run as a whole (the metrics file, the end ping) need.
struct RunClose {
  int exitStatus = 0;
  bool completed = false;  // it got to its end ("Done!"), warnings or not
  Tally tally;
  int64_t requests = 0;
  int64_t retries = 0;
  // A stop's own lines as the console showed them: the fatal stop's "panic: " line and
  // dump, or the "stopped: " line. Empty for a run that completed.
  std::string stopText;
};

// A request that failed for a passing reason and is sent again after `waitSeconds`.
struct Retry {
  std::string request;  // "sign_in", "user", "list", "delete", "trash", "restore" or "batch"
  std::string folder;   // the folder listed or deleted from; empty for the others
  std::string fileId;   // the item deleted; empty for the others
  std::string error;
  double waitSeconds = 0;
  int64_t attempt = 0;  // which retry, from 1
  int64_t of = 0;       // of how many at most
};

}  // namespace run
