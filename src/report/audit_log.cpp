// The audit log's file, and each event made into its line (the records are
// report/audit_records.h's).
#include "report/audit_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/quote.h"
#include "base/uuid.h"
#include "json/json.h"
#include "report/audit_records.h"

namespace report {
namespace {

using audit::EndRecord;
using audit::FolderRecord;
using audit::ItemRecord;
using audit::KeptRecord;
using audit::LeftAloneRecord;
using audit::NoBatchRecord;
using audit::NotListedRecord;
using audit::RetryRecord;
using audit::StartRecord;
using audit::StoppedRecord;

// Copies the item into the record's DueItem part and leaves the record's own members to the
// caller. The held counts are set only when the item holds something; otherwise their raw text
// stays empty.
ItemRecord itemRecord(const run::DueItem& item) {
  ItemRecord record;
  static_cast<run::DueItem&>(record) = item;
  if (item.items > 0) {
    record.itemsHeld.raw = std::to_string(item.items);
    record.bytesHeld.raw = std::to_string(item.size);
  }
  return record;
}

// Seconds with milliseconds, as a JSON number.
json::Any secondsValue(int64_t millis) {
  // The remainder is padded to three digits: 61005 gives 61 and 5, written as 61.005. The text
  // goes into raw as it is, so the value carries no quotes and keeps its trailing zeros.
  char text[48];
  // NOLINTNEXTLINE(cert-err33-c): any count of milliseconds fits.
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(millis / 1000),
                static_cast<long long>(millis % 1000));
  json::Any value;
  value.raw = text;
  return value;
}

}  // namespace

// Opens or creates the file for appending and accepts it only if it is a regular file. Each
// refusal comes back as an error naming the path, and the descriptor is closed by its owner on the
// way out.
base::Result<std::unique_ptr<AuditLog>> AuditLog::Open(std::string path,
                                                       std::function<civil_time::Time()> now,
                                                       std::shared_ptr<base::Clock> clock,
                                                       std::string runId) {
  // Holds path by reference, so it may be called only before path is moved into the new log.
  auto refuse = [&path](const std::string& reason) {
    return base::Fail("cannot open the audit log " + base::Quote(path) + ": " + reason);
  };
  // O_NOFOLLOW: a link planted where the log should be must not turn the run's appends
  // onto another file. O_NONBLOCK: a FIFO in its place must not hang an unattended run.
  base::UniqueFd fd(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.Valid()) {
    // Saved at once, because building the message makes calls that may change errno.
    const int error = errno;
    // ENXIO: a FIFO nobody reads (O_NONBLOCK), or a device without its driver.
    return refuse(error == ELOOP   ? "it is a symbolic link"
                  : error == ENXIO ? "it is not a regular file"
                                   : base::ErrnoText(error));
  }
  // The open alone does not settle the type: a FIFO that has a reader, or a device such as
  // /dev/null, opens without error. Asking the descriptor, not the path, means the answer is about
  // the very file that will be written.
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return refuse("it is not a regular file");
  }
  // An empty runId gets a fresh UUID here, once, so all lines this object writes carry the same
  // id.
  return std::unique_ptr<AuditLog>(
      new AuditLog(std::move(fd), std::move(path), std::move(now), std::move(clock),
                   runId.empty() ? base::NewUuid() : std::move(runId)));
}

// The start time is read through the member clock_, since the parameter has been moved from by
// then. Ended measures the run's length from this moment.
AuditLog::AuditLog(base::UniqueFd fd, std::string path, std::function<civil_time::Time()> now,
                   std::shared_ptr<base::Clock> clock, std::string runId)
    : file_(std::move(fd)),
      path_(std::move(path)),
      now_(std::move(now)),
      clock_(std::move(clock)),
      started_(clock_->Now()),
      runId_(std::move(runId)) {}

// Stamps the time and run id on a filled record and appends it as one line. Returns the bytes
// appended, or 0 on failure. Event methods do not report a failure themselves: it is kept in
// firstFailure_, and later events are still attempted.
template <class Record>
size_t AuditLog::write(Record record) {
  record.time = now_().Rfc3339(3);
  record.run = runId_;
  // Record and newline go out in a single Append, so the returned size covers the whole line.
  const std::string line = json::Encode(record) + "\n";
  auto appended = file_.Append(line);
  if (appended) return line.size();
  // The first failure is the one reported.
  if (!firstFailure_) {
    // ReadyToDelete, Flush and Ended hand this error on to the run.
    firstFailure_ = base::Error{"cannot write the audit log " + base::Quote(path_) + ": " +
                                base::ErrnoText(appended.error())};
  }
  return 0;
}

// Leaves firstFailure_ alone, so each caller decides what a failed sync means: Flush keeps it,
// Ended returns it, and Stopped ignores it.
base::Status AuditLog::flush() {
  if (auto synced = file_.Sync(); !synced) {
    return base::Fail("cannot flush the audit log " + base::Quote(path_) +
                      " to disk: " + base::ErrnoText(synced.error()));
  }
  return {};
}

void AuditLog::RunStarted(const run::RunStart& start) {
  StartRecord record;
  // Assigns only the RunStart part of the record; the members the record adds are set after it.
  static_cast<run::RunStart&>(record) = start;
  record.event = audit::kStart;
  record.cutoffText = start.cutoff.Rfc3339(3);
  write(std::move(record));
}

void AuditLog::FolderListed(std::string_view folder, const run::FolderCounts& counts) {
  FolderRecord record;
  static_cast<config::FolderSettings&>(record) = counts.settings;
  record.event = audit::kFolder;
  record.folder = folder;
  record.listed = counts.listed;
  record.due = counts.due;
  record.dueBytes = counts.dueBytes;
  record.cutoffText = counts.cutoff.Rfc3339(3);
  // Remembered for ItemDone and ItemAbandoned, which are not given the folder's settings. A folder
  // must therefore be reported here before its items, and its items before the next folder.
  trash_ = counts.settings.trash;
  write(std::move(record));
}

// Copies just the item's id, name and path, not the full item as itemRecord does, and adds the
// rule that spared it.
void AuditLog::ItemSpared(std::string_view folder, const run::DueItem& item,
                          const run::Spared& why) {
  KeptRecord record;
  record.event = audit::kKept;
  record.folder = folder;
  record.fileId = item.fileId;
  record.name = item.name;
  record.path = item.path;
  record.rank = why.rank;
  record.reason = run::SpareWord(why.reason);
  record.pattern = why.pattern;
  write(std::move(record));
}

// The item is written in full, with the reason as a word from SkipWord.
void AuditLog::ItemSkipped(std::string_view folder, const run::DueItem& item, run::Skip why) {
  ItemRecord record = itemRecord(item);
  record.event = audit::kSkipped;
  record.folder = folder;
  record.reason = run::SkipWord(why);
  write(std::move(record));
}

void AuditLog::FolderLeftAlone(std::string_view folder, int64_t due, int64_t maxDelete) {
  LeftAloneRecord record;
  record.event = audit::kLeftAlone;
  record.folder = folder;
  record.due = due;
  record.maxDelete = maxDelete;
  write(std::move(record));
}

// Ends the item's story in the log and uses up the task id that ItemInBackground may have left for
// it.
void AuditLog::ItemDone(std::string_view folder, const run::DueItem& item, run::ItemOutcome outcome,
                        std::string_view error) {
  ItemRecord record = itemRecord(item);
  switch (outcome) {
    case run::ItemOutcome::kDeleted:
      record.event = audit::kDeleted;
      break;
    case run::ItemOutcome::kGoneOnRetry:
      record.event = audit::kDeleted;
      // An item found gone on a retry counts as deleted; this flag is what tells the two apart.
      record.goneOnRetry = true;
      break;
    case run::ItemOutcome::kRefused:
      record.event = audit::kRefused;
      // The member must be there for a refusal, even one the service gave no words for.
      record.error = error.empty() ? "refused without a reason" : std::string(error);
      break;
    case run::ItemOutcome::kWouldDelete:
      record.event = audit::kWouldDelete;
      break;
  }
  record.folder = folder;
  // The bin and the task id describe a deletion that took place, so a refused or merely planned
  // one carries neither.
  if (outcome != run::ItemOutcome::kRefused && outcome != run::ItemOutcome::kWouldDelete) {
    record.recycleBin = trash_;
    record.asyncTaskId = std::move(taskId_);
  }
  // Cleared for every outcome, so an id left by a refused item cannot end up on the next item's
  // line.
  taskId_.clear();
  write(std::move(record));
}

// Writes no line. The id waits in taskId_ until the next ItemDone, so it must arrive before the
// ItemDone of the same item.
void AuditLog::ItemInBackground(std::string_view, const run::DueItem&, std::string_view taskId) {
  taskId_ = taskId;
}

void AuditLog::NoBatchAddress(std::string_view error) {
  NoBatchRecord record;
  record.event = audit::kNoBatchAddress;
  record.error = error;
  write(std::move(record));
}

// An empty error means the restore succeeded, and it chooses the event. The run that made the
// deletion goes in fromRun, while write stamps the current run's id.
void AuditLog::ItemRestored(std::string_view folder, const run::DueItem& item,
                            std::string_view fromRun, std::string_view error) {
  ItemRecord record = itemRecord(item);
  record.event = error.empty() ? audit::kRestored : audit::kNotRestored;
  record.folder = folder;
  record.error = error;
  record.fromRun = fromRun;
  write(std::move(record));
}

void AuditLog::FolderNotListed(std::string_view folder, const base::Error& error) {
  NotListedRecord record;
  record.event = audit::kNotListed;
  record.folder = folder;
  record.error = error.text;
  write(std::move(record));
}

// Shares its event with FolderNotListed; the path is what marks a subfolder.
void AuditLog::SubfolderNotListed(std::string_view folder, std::string_view path,
                                  const base::Error& error) {
  NotListedRecord record;
  record.event = audit::kNotListed;
  record.folder = folder;
  record.path = path;
  record.error = error.text;
  write(std::move(record));
}

void AuditLog::ItemAbandoned(std::string_view folder, const run::DueItem& item,
                             std::string_view error) {
  ItemRecord record = itemRecord(item);
  record.event = audit::kAbandoned;
  record.folder = folder;
  record.error = error;
  // What a restore of the run needs: the item may be in the bin.
  record.recycleBin = trash_;
  write(std::move(record));
}

void AuditLog::Retried(const run::Retry& retry) {
  RetryRecord record;
  record.event = audit::kRetry;
  record.request = retry.request;
  record.folder = retry.folder;
  record.fileId = retry.fileId;
  record.error = retry.error;
  // Rounded to whole milliseconds, not cut off: a wait of 2.5 seconds becomes 2500 and is written
  // as 2.500.
  record.wait = secondsValue(std::llround(retry.waitSeconds * 1000));
  record.attempt = retry.attempt;
  record.of = retry.of;
  write(std::move(record));
}

// Once a write has failed, this fails for the rest of the run, because firstFailure_ is copied out
// and never cleared here.
base::Status AuditLog::ReadyToDelete() {
  if (firstFailure_) return std::unexpected(*firstFailure_);
  return {};
}

// A failed sync is kept as the first failure, so later calls of ReadyToDelete fail too. After an
// earlier failure the sync is skipped and that error is returned again.
base::Status AuditLog::Flush() {
  if (!firstFailure_) {
    if (auto flushed = flush(); !flushed) firstFailure_ = flushed.error();
  }
  return ReadyToDelete();
}

// Writes the last record and syncs the file. An error is returned only when it is new, so a
// failure already known before this call gives success here.
base::Status AuditLog::Ended(const run::RunEnd& end) {
  // A log that failed before has told so already, and the exit status says it.
  const bool failedBefore = firstFailure_.has_value();
  EndRecord record;
  static_cast<run::Tally&>(record) = end.tally;
  record.event = audit::kEnd;
  record.exitStatus = end.exitStatus;
  record.requests = end.requests;
  record.retries = end.retries;
  record.seconds = secondsValue(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_->Now() - started_).count());
  // The size is kept so that exactly this line can be taken back if the sync fails.
  const size_t written = write(std::move(record));
  // Runs even after a failed write, so that the lines which did get through reach the disk.
  auto flushed = flush();
  if (failedBefore) return {};
  // With no failure before this call, one found here can only come from writing the end record.
  if (firstFailure_) return std::unexpected(*firstFailure_);
  if (!flushed) {
    // The record would say an exit status the run no longer ends with.
    (void)file_.TakeBack(written);
    return flushed;
  }
  return {};
}

// Returns nothing, so a failed write or sync does not get in the way of stopping. The sync still
// tries to put the record on disk before the process ends.
void AuditLog::Stopped(const run::RunStop& stop) {
  StoppedRecord record;
  record.event = audit::kStopped;
  record.error = stop.error;
  record.exitStatus = stop.exitStatus;
  record.folder = stop.folder;
  record.signal = stop.signal;
  write(std::move(record));
  (void)flush();
}

}  // namespace report
