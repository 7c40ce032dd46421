// -check: everything the command it comes with would read before sending anything, read
// and checked without sending anything: no sign-in (so no token is rotated), no lock, no
// audit log or metrics written. The drive a plan was made for cannot be checked, since
// that takes a sign-in. It prints one line per finding, naming the file and where in it,
// one line per folder with the settings a run would clean it with (for -apply, the
// plan's), and a count of the problems. The findings themselves come from the rooms that
// own what they check (config/ for the files of the configuration directory, http/ for
// URLs, clean/ for a plan, the restore for its log); this only gathers them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "civil_time/local_time.h"
#include "civil_time/time.h"
#include "cli/options.h"

namespace app {

struct CheckReport {
  // In the order printed; the last one is "check: N problems" or "check: no problems".
  std::vector<std::string> lines;
  // Findings that would make a run fail or do what its owner did not mean; notes are not
  // counted.
  int64_t problems = 0;
};

// The check of the command that `options` choose, at `now` in the local zone `zone` (for the
// cutoffs).
CheckReport CheckConfiguration(const cli::Options& options, const civil_time::Time& now,
                               const civil_time::Zone& zone);

// -check in this process: prints CheckConfiguration's lines on standard output and returns
// the exit status: kExitDone without problems, kExitWarned with.
int Check(const cli::Options& options);

}  // namespace app
