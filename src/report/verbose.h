// -verbose: a run's own account on standard error, for output that cron appends to a file
// where nights must be told apart without the audit log: a first line with the version,
// the run ID and when it started, a line as each folder's pass begins with what it
// applies, one after its listing with what it found, and (added by app/ beside this) the
// closing summary whatever standard error is. Standard output is left as it is.
#pragma once

#include <string>
#include <string_view>

#include "civil_time/time.h"
#include "run/events.h"

namespace report {

class VerboseLines : public run::Observer {
 public:
  // `started`: when the run started, in the local zone.
  VerboseLines(std::string runId, civil_time::Time started)
      : runId_(std::move(runId)), started_(started) {}

  // "drive-sweep VERSION run RUN_ID started TIME".
  void RunStarted(const run::RunStart& start) override;
  // "folder \"ID\": SETTINGS, cutoff TIME", SETTINGS as config::SettingsText writes them.
  void PassStarted(std::string_view folder, const config::FolderSettings& settings,
                   const civil_time::Time& cutoff) override;
  // "folder \"ID\": listed N, due M (SIZE)".
  void FolderListed(std::string_view folder, const run::FolderCounts& counts) override;

 private:
  std::string runId_;
  civil_time::Time started_;
};

}  // namespace report
