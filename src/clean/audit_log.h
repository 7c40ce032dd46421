// The audit log: a run's story appended to a file as JSON Lines, one object per event,
// so that what an unattended run deleted can be looked up years later. It is an observer
// like the console outputs, plus the records only main can give (the run's settings, its
// end, a fatal stop). Every deletion is recorded or the run stops: once a line cannot be
// written, the log answers ReadyToDelete with the failure. It never holds a token, never
// reads the file back and does not rotate or trim it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "civil_time/time.h"
#include "clean/events.h"

namespace clean {

// The run's settings, as the "start" record gives them. Main fills it; settings that later
// options add (retries, timeouts) belong here and in the record's field table.
struct AuditStart {
  std::string version;
  std::string src;  // as given
  int64_t days = 0;
  civil_time::Time cutoff;  // written in its own offset
  bool dryRun = false;
  int64_t maxDelete = -1;
  int64_t retries = 0;
  std::string timeout;  // as Go writes durations: "1m0s", "0s" for no limit
};

class AuditLog : public Observer {
 public:
  // Opens `path` for appending, creating it with mode 0600. Refuses a symbolic link as
  // the last component and anything but a regular file. `now` stamps each line (local
  // time with its offset); `clock` measures the run's duration from this call on.
  static base::Result<std::unique_ptr<AuditLog>> Open(std::string path,
                                                      std::function<civil_time::Time()> now,
                                                      std::shared_ptr<base::Clock> clock);
  ~AuditLog() override;
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  // The first record of a run.
  void Start(const AuditStart& start);

  void FolderListed(std::string_view folder, const FolderCounts& counts) override;
  void FolderLeftAlone(std::string_view folder, int64_t due, int64_t maxDelete) override;
  void ItemDone(std::string_view folder, const DueItem& item, Outcome outcome,
                std::string_view error) override;
  // The first failure to write a line, if any: nothing is deleted without its record.
  base::Status ReadyToDelete() override { return Healthy(); }

  // The first failure to write a line so far, if any.
  base::Status Healthy() const;

  // The last record of a run that got to its end, then the file is flushed to disk.
  // Returns the failure of either.
  base::Status End(int exitStatus, const Tally& tally, int64_t requests);
  // The last record of a run that stops, then the file is flushed to disk. `folder` names
  // the folder whose listing failed, if that was the cause. Failures are dropped: the run
  // is being stopped for a reason already, and that reason is what gets printed.
  void Stopped(const base::Error& error, std::string_view folder);

 private:
  AuditLog(int fd, std::string path, std::function<civil_time::Time()> now,
           std::shared_ptr<base::Clock> clock);

  // Stamps and writes one record: the common head (time, run, event) is filled here.
  template <class Record>
  void write(Record record);
  void writeLine(const std::string& line);
  base::Status flush();

  int fd_;
  std::string path_;
  std::function<civil_time::Time()> now_;
  std::shared_ptr<base::Clock> clock_;
  base::Clock::TimePoint started_;
  std::string runId_;
  base::Status failure_;
};

}  // namespace clean
