// The audit log's records, each described once as a field table for the wire codec's
// writer, and the file they are appended to. The records come first in every line as
// "time", "run" and "event", so a reader can sort and group lines without knowing the
// event.
#include "report/audit_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/quote.h"
#include "base/uuid.h"
#include "json/json.h"

namespace report {
namespace {

// The head every record starts with.
struct Head {
  std::string time;
  std::string run;
  std::string event;
};

// Each record holds the public type it writes, so an item's or a folder's fields are
// described once; only the head and what no public type carries are the record's own.
struct StartRecord : Head, run::RunStart {
  std::string cutoffText;  // the cutoff with milliseconds, in its own offset
};

// The settings' members and keys are config/folder_settings.h's.
struct FolderRecord : Head, config::FolderSettings {
  std::string folder;
  int64_t listed = 0;
  int64_t due = 0;
  int64_t dueBytes = 0;
  std::string cutoffText;  // as the start line's
};

// An old item that was not deleted, and why.
struct KeptRecord : Head {
  std::string folder;
  std::string fileId;
  std::string name;
  std::string path;  // -deep only
  int64_t rank = 0;  // -keep-newest only
  std::string reason;
  std::string pattern;  // the protecting pattern only
};

// The service has no batch address: the run went on one item a request.
struct NoBatchRecord : Head {
  std::string error;  // the first batch's answer
};

struct LeftAloneRecord : Head {
  std::string folder;
  int64_t due = 0;
  int64_t maxDelete = 0;
};

// A folder -keep-going left alone because its listing failed: a configured folder, or
// with -deep one below it (`path`), kept whole.
struct NotListedRecord : Head {
  std::string folder;
  std::string path;  // -deep only
  std::string error;
};

struct RetryRecord : Head {
  std::string request;
  std::string folder;
  std::string fileId;
  std::string error;
  json::Any wait;  // seconds, a decimal with milliseconds
  int64_t attempt = 0;
  int64_t of = 0;
};

struct ItemRecord : Head, run::DueItem {
  std::string folder;
  // A folder deleted whole: the items it held, itself included, and their total size.
  json::Any itemsHeld;
  json::Any bytesHeld;
  std::string error;         // a refusal's cause; absent otherwise
  bool goneOnRetry = false;  // absent unless set
  // A move to the recycle bin rather than a deletion for good; absent unless set.
  bool recycleBin = false;
  std::string asyncTaskId;  // the service's background task; absent without one
  std::string fromRun;      // restored, not_restored: the run whose move is undone
  std::string reason;       // why a planned item was skipped; absent otherwise
};

struct EndRecord : Head, run::Tally {
  int64_t exitStatus = 0;
  int64_t requests = 0;
  int64_t retries = 0;
  json::Any seconds;  // a decimal with milliseconds, which the codec has no kind for
};

struct StoppedRecord : Head {
  std::string error;
  int64_t exitStatus = 2;
  std::string folder;  // absent unless a folder's listing failed
  std::string signal;  // absent unless a signal stopped the run
};

template <class R>
constexpr auto head() {
  return std::tuple{json::F("time", &R::time), json::F("run", &R::run),
                    json::F("event", &R::event)};
}

constexpr auto WireFields(std::type_identity<StartRecord>) {
  using R = StartRecord;
  return std::tuple_cat(
      head<R>(), std::tuple{json::F("version", &R::version), json::F("src", &R::src),
                            json::F("days", &R::days), json::F("cutoff", &R::cutoffText),
                            json::F("dry_run", &R::dryRun), json::F("max_delete", &R::maxDelete),
                            json::F("retries", &R::retries), json::F("timeout", &R::timeout)});
}

constexpr auto WireFields(std::type_identity<FolderRecord>) {
  using R = FolderRecord;
  return std::tuple_cat(
      head<R>(),
      std::tuple{json::F("folder", &R::folder), json::F("listed", &R::listed),
                 json::F("due", &R::due), json::F("due_bytes", &R::dueBytes),
                 json::F("cutoff", &R::cutoffText)},
      std::apply(
          [](const auto&... setting) {
            return std::tuple{json::F(setting.logKey, setting.member,
                                      setting.logOmitsFalse ? json::kOmitEmpty : json::kNone)...};
          },
          config::kSettings));
}

constexpr auto WireFields(std::type_identity<KeptRecord>) {
  using R = KeptRecord;
  return std::tuple_cat(
      head<R>(),
      std::tuple{json::F("folder", &R::folder), json::F("file_id", &R::fileId),
                 json::F("name", &R::name), json::F("path", &R::path, json::kOmitEmpty),
                 json::F("rank", &R::rank, json::kOmitEmpty), json::F("reason", &R::reason),
                 json::F("pattern", &R::pattern, json::kOmitEmpty)});
}

constexpr auto WireFields(std::type_identity<LeftAloneRecord>) {
  using R = LeftAloneRecord;
  return std::tuple_cat(head<R>(),
                        std::tuple{json::F("folder", &R::folder), json::F("due", &R::due),
                                   json::F("max_delete", &R::maxDelete)});
}

constexpr auto WireFields(std::type_identity<NoBatchRecord>) {
  using R = NoBatchRecord;
  return std::tuple_cat(head<R>(), std::tuple{json::F("error", &R::error)});
}

constexpr auto WireFields(std::type_identity<ItemRecord>) {
  using R = ItemRecord;
  return std::tuple_cat(
      head<R>(),
      std::tuple{json::F("folder", &R::folder), json::F("drive_id", &R::driveId),
                 json::F("file_id", &R::fileId), json::F("name", &R::name),
                 json::F("type", &R::type), json::F("size", &R::size),
                 json::F("created_at", &R::createdAt), json::F("updated_at", &R::updatedAt),
                 json::F("path", &R::path, json::kOmitEmpty),
                 json::F("items", &R::itemsHeld, json::kOmitEmpty),
                 json::F("bytes", &R::bytesHeld, json::kOmitEmpty),
                 json::F("error", &R::error, json::kOmitEmpty),
                 json::F("gone_on_retry", &R::goneOnRetry, json::kOmitEmpty),
                 json::F("recycle_bin", &R::recycleBin, json::kOmitEmpty),
                 json::F("async_task_id", &R::asyncTaskId, json::kOmitEmpty),
                 json::F("from_run", &R::fromRun, json::kOmitEmpty),
                 json::F("reason", &R::reason, json::kOmitEmpty)});
}

constexpr auto WireFields(std::type_identity<EndRecord>) {
  using R = EndRecord;
  return std::tuple_cat(
      head<R>(),
      std::tuple{json::F("exit_status", &R::exitStatus), json::F("deleted", &R::deleted),
                 json::F("deleted_bytes", &R::deletedBytes), json::F("refused", &R::refused),
                 json::F("left_alone", &R::leftAlone), json::F("requests", &R::requests),
                 json::F("retries", &R::retries), json::F("seconds", &R::seconds),
                 json::F("skipped", &R::skipped, json::kOmitEmpty),
                 json::F("unplanned", &R::unplanned, json::kOmitEmpty),
                 json::F("restored", &R::restored, json::kOmitEmpty),
                 json::F("restored_bytes", &R::restoredBytes, json::kOmitEmpty)});
}

constexpr auto WireFields(std::type_identity<StoppedRecord>) {
  using R = StoppedRecord;
  return std::tuple_cat(
      head<R>(), std::tuple{json::F("error", &R::error), json::F("exit_status", &R::exitStatus),
                            json::F("folder", &R::folder, json::kOmitEmpty),
                            json::F("signal", &R::signal, json::kOmitEmpty)});
}

constexpr auto WireFields(std::type_identity<NotListedRecord>) {
  using R = NotListedRecord;
  return std::tuple_cat(head<R>(), std::tuple{json::F("folder", &R::folder),
                                              json::F("path", &R::path, json::kOmitEmpty),
                                              json::F("error", &R::error)});
}

constexpr auto WireFields(std::type_identity<RetryRecord>) {
  using R = RetryRecord;
  return std::tuple_cat(
      head<R>(),
      std::tuple{json::F("request", &R::request), json::F("folder", &R::folder, json::kOmitEmpty),
                 json::F("file_id", &R::fileId, json::kOmitEmpty), json::F("error", &R::error),
                 json::F("wait", &R::wait), json::F("attempt", &R::attempt),
                 json::F("of", &R::of)});
}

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
  char text[48];
  // NOLINTNEXTLINE(cert-err33-c): any count of milliseconds fits.
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(millis / 1000),
                static_cast<long long>(millis % 1000));
  json::Any value;
  value.raw = text;
  return value;
}

}  // namespace

base::Result<std::unique_ptr<AuditLog>> AuditLog::Open(std::string path,
                                                       std::function<civil_time::Time()> now,
                                                       std::shared_ptr<base::Clock> clock,
                                                       std::string runId) {
  auto refuse = [&path](const std::string& reason) {
    return base::Fail("cannot open the audit log " + base::Quote(path) + ": " + reason);
  };
  // O_NOFOLLOW: a link planted where the log should be must not turn the run's appends
  // onto another file. O_NONBLOCK: a FIFO in its place must not hang an unattended run.
  base::UniqueFd fd(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.Valid()) {
    const int error = errno;
    // ENXIO: a FIFO nobody reads (O_NONBLOCK), or a device without its driver.
    return refuse(error == ELOOP   ? "it is a symbolic link"
                  : error == ENXIO ? "it is not a regular file"
                                   : base::ErrnoText(error));
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return refuse("it is not a regular file");
  }
  return std::unique_ptr<AuditLog>(
      new AuditLog(std::move(fd), std::move(path), std::move(now), std::move(clock),
                   runId.empty() ? base::NewUuid() : std::move(runId)));
}

AuditLog::AuditLog(base::UniqueFd fd, std::string path, std::function<civil_time::Time()> now,
                   std::shared_ptr<base::Clock> clock, std::string runId)
    : file_(std::move(fd)),
      path_(std::move(path)),
      now_(std::move(now)),
      clock_(std::move(clock)),
      started_(clock_->Now()),
      runId_(std::move(runId)) {}

template <class Record>
size_t AuditLog::write(Record record) {
  record.time = now_().Rfc3339(3);
  record.run = runId_;
  const std::string line = json::Encode(record) + "\n";
  auto appended = file_.Append(line);
  if (appended) return line.size();
  // The first failure is the one reported.
  if (!firstFailure_) {
    firstFailure_ = base::Error{"cannot write the audit log " + base::Quote(path_) + ": " +
                                base::ErrnoText(appended.error())};
  }
  return 0;
}

base::Status AuditLog::flush() {
  if (auto synced = file_.Sync(); !synced) {
    return base::Fail("cannot flush the audit log " + base::Quote(path_) +
                      " to disk: " + base::ErrnoText(synced.error()));
  }
  return {};
}

void AuditLog::RunStarted(const run::RunStart& start) {
  StartRecord record;
  static_cast<run::RunStart&>(record) = start;
  record.event = "start";
  record.cutoffText = start.cutoff.Rfc3339(3);
  write(std::move(record));
}

void AuditLog::FolderListed(std::string_view folder, const run::FolderCounts& counts) {
  FolderRecord record;
  static_cast<config::FolderSettings&>(record) = counts.settings;
  record.event = "folder";
  record.folder = folder;
  record.listed = counts.listed;
  record.due = counts.due;
  record.dueBytes = counts.dueBytes;
  record.cutoffText = counts.cutoff.Rfc3339(3);
  trash_ = counts.settings.trash;
  write(std::move(record));
}

void AuditLog::ItemSpared(std::string_view folder, const run::DueItem& item,
                          const run::Spared& why) {
  KeptRecord record;
  record.event = "kept";
  record.folder = folder;
  record.fileId = item.fileId;
  record.name = item.name;
  record.path = item.path;
  record.rank = why.rank;
  record.reason = run::SpareWord(why.reason);
  record.pattern = why.pattern;
  write(std::move(record));
}

void AuditLog::ItemSkipped(std::string_view folder, const run::DueItem& item, run::Skip why) {
  ItemRecord record = itemRecord(item);
  record.event = "skipped";
  record.folder = folder;
  record.reason = run::SkipWord(why);
  write(std::move(record));
}

void AuditLog::FolderLeftAlone(std::string_view folder, int64_t due, int64_t maxDelete) {
  LeftAloneRecord record;
  record.event = "left_alone";
  record.folder = folder;
  record.due = due;
  record.maxDelete = maxDelete;
  write(std::move(record));
}

void AuditLog::ItemDone(std::string_view folder, const run::DueItem& item,
                        run::ItemOutcome outcome, std::string_view error) {
  ItemRecord record = itemRecord(item);
  switch (outcome) {
    case run::ItemOutcome::kDeleted:
      record.event = "deleted";
      break;
    case run::ItemOutcome::kGoneOnRetry:
      record.event = "deleted";
      record.goneOnRetry = true;
      break;
    case run::ItemOutcome::kRefused:
      record.event = "refused";
      // The member must be there for a refusal, even one the service gave no words for.
      record.error = error.empty() ? "refused without a reason" : std::string(error);
      break;
    case run::ItemOutcome::kWouldDelete:
      record.event = "would_delete";
      break;
  }
  record.folder = folder;
  if (outcome != run::ItemOutcome::kRefused && outcome != run::ItemOutcome::kWouldDelete) {
    record.recycleBin = trash_;
    record.asyncTaskId = std::move(taskId_);
  }
  taskId_.clear();
  write(std::move(record));
}

void AuditLog::ItemInBackground(std::string_view, const run::DueItem&, std::string_view taskId) {
  taskId_ = taskId;
}

void AuditLog::NoBatchAddress(std::string_view error) {
  NoBatchRecord record;
  record.event = "no_batch_address";
  record.error = error;
  write(std::move(record));
}

void AuditLog::ItemRestored(std::string_view folder, const run::DueItem& item,
                            std::string_view fromRun, std::string_view error) {
  ItemRecord record = itemRecord(item);
  record.event = error.empty() ? "restored" : "not_restored";
  record.folder = folder;
  record.error = error;
  record.fromRun = fromRun;
  write(std::move(record));
}

void AuditLog::FolderNotListed(std::string_view folder, const base::Error& error) {
  NotListedRecord record;
  record.event = "left_alone";
  record.folder = folder;
  record.error = error.text;
  write(std::move(record));
}

void AuditLog::SubfolderNotListed(std::string_view folder, std::string_view path,
                                  const base::Error& error) {
  NotListedRecord record;
  record.event = "left_alone";
  record.folder = folder;
  record.path = path;
  record.error = error.text;
  write(std::move(record));
}

void AuditLog::ItemAbandoned(std::string_view folder, const run::DueItem& item,
                             std::string_view error) {
  ItemRecord record = itemRecord(item);
  record.event = "abandoned";
  record.folder = folder;
  record.error = error;
  // What a restore of the run needs: the item may be in the bin.
  record.recycleBin = trash_;
  write(std::move(record));
}

void AuditLog::Retried(const run::Retry& retry) {
  RetryRecord record;
  record.event = "retry";
  record.request = retry.request;
  record.folder = retry.folder;
  record.fileId = retry.fileId;
  record.error = retry.error;
  record.wait = secondsValue(std::llround(retry.waitSeconds * 1000));
  record.attempt = retry.attempt;
  record.of = retry.of;
  write(std::move(record));
}

base::Status AuditLog::ReadyToDelete() {
  if (firstFailure_) return std::unexpected(*firstFailure_);
  return {};
}

base::Status AuditLog::Flush() {
  if (!firstFailure_) {
    if (auto flushed = flush(); !flushed) firstFailure_ = flushed.error();
  }
  return ReadyToDelete();
}

base::Status AuditLog::Ended(const run::RunEnd& end) {
  // A log that failed before has told so already, and the exit status says it.
  const bool failedBefore = firstFailure_.has_value();
  EndRecord record;
  static_cast<run::Tally&>(record) = end.tally;
  record.event = "end";
  record.exitStatus = end.exitStatus;
  record.requests = end.requests;
  record.retries = end.retries;
  record.seconds = secondsValue(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_->Now() - started_).count());
  const size_t written = write(std::move(record));
  auto flushed = flush();
  if (failedBefore) return {};
  if (firstFailure_) return std::unexpected(*firstFailure_);
  if (!flushed) {
    // The record would say an exit status the run no longer ends with.
    (void)file_.TakeBack(written);
    return flushed;
  }
  return {};
}

void AuditLog::Stopped(const run::RunStop& stop) {
  StoppedRecord record;
  record.event = "stopped";
  record.error = stop.error;
  record.exitStatus = stop.exitStatus;
  record.folder = stop.folder;
  record.signal = stop.signal;
  write(std::move(record));
  (void)flush();
}

}  // namespace report
