// The audit log: a run's story appended to a file as JSON Lines, one object per event,
// so that what an unattended run deleted can be looked up years later. It is an observer
// and nothing else: the run's settings, its end and a fatal stop reach it as events like
// the rest. Every deletion is recorded or the run stops: once a line cannot be written,
// the log answers ReadyToDelete with the failure. It never holds a token, never reads the
// file back (-restore's reader is report/audit_log_reader.h) and does not rotate or trim
// it. A new line is a record in report/audit_records.h (the head, the event's own types and
// a field table) and the event that writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/line_appender.h"
#include "civil_time/time.h"
#include "run/events.h"

namespace report {

class AuditLog : public run::Observer {
 public:
  // Opens `path` for appending, creating it with mode 0600. Refuses a symbolic link as
  // the last component and anything but a regular file. `now` stamps each line (local
  // time with its offset); `clock` measures the run's duration from this call on.
  static base::Result<std::unique_ptr<AuditLog>> Open(std::string path,
                                                      std::function<civil_time::Time()> now,
                                                      std::shared_ptr<base::Clock> clock,
                                                      std::string runId = {});
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  void RunStarted(const run::RunStart& start) override;
  void FolderListed(std::string_view folder, const run::FolderCounts& counts) override;
  void ItemSpared(std::string_view folder, const run::DueItem& item,
                  const run::Spared& why) override;
  void ItemSkipped(std::string_view folder, const run::DueItem& item, run::Skip why) override;
  // A "left_alone" line: the cap left the folder alone (a failed listing is "not_listed").
  void FolderLeftAlone(std::string_view folder, int64_t due, int64_t maxDelete) override;
  void ItemDone(std::string_view folder, const run::DueItem& item, run::ItemOutcome outcome,
                std::string_view error) override;
  // A "not_listed" line, a subfolder's with its "path".
  void FolderNotListed(std::string_view folder, const base::Error& error) override;
  void SubfolderNotListed(std::string_view folder, std::string_view path,
                          const base::Error& error) override;
  void ItemAbandoned(std::string_view folder, const run::DueItem& item,
                     std::string_view error) override;
  void Retried(const run::Retry& retry) override;
  // The task ID goes on the item's "deleted" line, which follows.
  void ItemInBackground(std::string_view folder, const run::DueItem& item,
                        std::string_view taskId) override;
  // A "no_batch_address" line with the first batch's answer: the run (or -restore) went on
  // one item a request, which a reader of the log would otherwise take for -batch unused.
  void NoBatchAddress(std::string_view error) override;
  // -restore: a "restored" line, or with an `error` a "not_restored" line giving it.
  void ItemRestored(std::string_view folder, const run::DueItem& item, std::string_view fromRun,
                    std::string_view error) override;
  // The first failure to write a line, if any: nothing is deleted without its record.
  base::Status ReadyToDelete() override;

  // The first failure to write a line, else flushes the file to disk; a failed flush is
  // then the log's failure.
  base::Status Flush() override;
  // The "end" record, then the file is flushed to disk. When either fails on a log that
  // had no failure before, the record is taken back and the failure returned.
  base::Status Ended(const run::RunEnd& end) override;
  // The "stopped" record (with the signal's name for a stop signal), then the file is
  // flushed to disk. Failures are dropped: the run is being stopped for a reason already,
  // and that reason is what gets printed.
  void Stopped(const run::RunStop& stop) override;

 private:
  AuditLog(base::UniqueFd fd, std::string path, std::function<civil_time::Time()> now,
           std::shared_ptr<base::Clock> clock, std::string runId);

  // Stamps and writes one record: the common head (time, run, event) is filled here.
  // Returns the line's length, 0 when it could not be written.
  template <class Record>
  size_t write(Record record);
  base::Status flush();

  base::LineAppender file_;
  std::string path_;
  std::function<civil_time::Time()> now_;
  std::shared_ptr<base::Clock> clock_;
  base::Clock::TimePoint started_;
  std::string runId_;
  // The first line that could not be written, or flush that failed; none while healthy.
  std::optional<base::Error> firstFailure_;
  // The folder being cleaned moves its items to the recycle bin.
  bool trash_ = false;
  // The background task of the item whose ItemDone comes next.
  std::string taskId_;
};

}  // namespace report
