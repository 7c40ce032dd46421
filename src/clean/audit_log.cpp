// The audit log's records, each described once as a field table for the wire codec's
// writer, and the file they are appended to. The records come first in every line as
// "time", "run" and "event", so a reader can sort and group lines without knowing the
// event.
#include "clean/audit_log.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/ascii.h"
#include "console/quote.h"
#include "json/json.h"

namespace clean {
namespace {

// The head every record starts with.
struct Head {
  std::string time;
  std::string run;
  std::string event;
};

struct StartRecord : Head {
  std::string version;
  std::string src;
  int64_t days = 0;
  std::string cutoff;
  bool dryRun = false;
  int64_t maxDelete = 0;
  int64_t retries = 0;
  std::string timeout;
};

struct FolderRecord : Head {
  std::string folder;
  int64_t listed = 0;
  int64_t due = 0;
  int64_t dueBytes = 0;
};

struct LeftAloneRecord : Head {
  std::string folder;
  int64_t due = 0;
  int64_t maxDelete = 0;
};

struct ItemRecord : Head {
  std::string error;  // a refusal's cause; absent otherwise
  std::string folder;
  std::string driveId;
  std::string fileId;
  std::string name;
  std::string type;
  int64_t size = 0;
  std::optional<civil_time::Time> createdAt;
  std::optional<civil_time::Time> updatedAt;
};

struct EndRecord : Head {
  int64_t exitStatus = 0;
  int64_t deleted = 0;
  int64_t deletedBytes = 0;
  int64_t refused = 0;
  int64_t leftAlone = 0;
  int64_t requests = 0;
  json::Any seconds;  // a decimal with milliseconds, which the codec has no kind for
};

struct StoppedRecord : Head {
  std::string error;
  int64_t exitStatus = 2;
  std::string folder;  // absent unless a folder's listing failed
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
                            json::F("days", &R::days), json::F("cutoff", &R::cutoff),
                            json::F("dry_run", &R::dryRun), json::F("max_delete", &R::maxDelete),
                            json::F("retries", &R::retries), json::F("timeout", &R::timeout)});
}

constexpr auto WireFields(std::type_identity<FolderRecord>) {
  using R = FolderRecord;
  return std::tuple_cat(head<R>(),
                        std::tuple{json::F("folder", &R::folder), json::F("listed", &R::listed),
                                   json::F("due", &R::due), json::F("due_bytes", &R::dueBytes)});
}

constexpr auto WireFields(std::type_identity<LeftAloneRecord>) {
  using R = LeftAloneRecord;
  return std::tuple_cat(head<R>(),
                        std::tuple{json::F("folder", &R::folder), json::F("due", &R::due),
                                   json::F("max_delete", &R::maxDelete)});
}

constexpr auto WireFields(std::type_identity<ItemRecord>) {
  using R = ItemRecord;
  return std::tuple_cat(
      head<R>(),
      std::tuple{json::F("folder", &R::folder), json::F("drive_id", &R::driveId),
                 json::F("file_id", &R::fileId), json::F("name", &R::name),
                 json::F("type", &R::type), json::F("size", &R::size),
                 json::F("created_at", &R::createdAt), json::F("updated_at", &R::updatedAt),
                 json::F("error", &R::error, json::kOmitEmpty)});
}

constexpr auto WireFields(std::type_identity<EndRecord>) {
  using R = EndRecord;
  return std::tuple_cat(
      head<R>(), std::tuple{json::F("exit_status", &R::exitStatus), json::F("deleted", &R::deleted),
                            json::F("deleted_bytes", &R::deletedBytes),
                            json::F("refused", &R::refused), json::F("left_alone", &R::leftAlone),
                            json::F("requests", &R::requests), json::F("seconds", &R::seconds)});
}

constexpr auto WireFields(std::type_identity<StoppedRecord>) {
  using R = StoppedRecord;
  return std::tuple_cat(
      head<R>(), std::tuple{json::F("error", &R::error), json::F("exit_status", &R::exitStatus),
                            json::F("folder", &R::folder, json::kOmitEmpty)});
}

// The system's reason, in lower case as the rest of an error line (as config/ writes it).
std::string errnoText(int error) { return base::AsciiLower(std::system_category().message(error)); }

// 16 lower-case hex digits. Only lines are told apart by it, so when the kernel has no
// randomness to give, the time and the process ID are good enough.
std::string newRunId() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
           (static_cast<uint64_t>(::getpid()) << 40);
  }
  char text[17];
  // NOLINTNEXTLINE(cert-err33-c): sixteen digits always fit.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

}  // namespace

base::Result<std::unique_ptr<AuditLog>> AuditLog::Open(std::string path,
                                                       std::function<civil_time::Time()> now,
                                                       std::shared_ptr<base::Clock> clock) {
  auto refuse = [&path](const std::string& reason) {
    return base::Fail("cannot open the audit log " + console::Quote(path) + ": " + reason);
  };
  // O_NOFOLLOW: a link planted where the log should be must not turn the run's appends
  // onto another file. O_NONBLOCK: a FIFO in its place must not hang an unattended run.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    // ENXIO: a FIFO nobody reads (O_NONBLOCK), or a device without its driver.
    return refuse(error == ELOOP   ? "it is a symbolic link"
                  : error == ENXIO ? "it is not a regular file"
                                   : errnoText(error));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    (void)::close(fd);
    return refuse("it is not a regular file");
  }
  return std::unique_ptr<AuditLog>(
      new AuditLog(fd, std::move(path), std::move(now), std::move(clock)));
}

AuditLog::AuditLog(int fd, std::string path, std::function<civil_time::Time()> now,
                   std::shared_ptr<base::Clock> clock)
    : fd_(fd),
      path_(std::move(path)),
      now_(std::move(now)),
      clock_(std::move(clock)),
      started_(clock_->Now()),
      runId_(newRunId()) {}

// A close that fails loses nothing that End or Stopped did not already flush.
AuditLog::~AuditLog() { (void)::close(fd_); }

base::Status AuditLog::Healthy() const { return failure_; }

template <class Record>
void AuditLog::write(Record record) {
  record.time = now_().Rfc3339(3);
  record.run = runId_;
  writeLine(json::Encode(record) + "\n");
}

void AuditLog::writeLine(const std::string& line) {
  // One write per line, so appends of whole lines never interleave with another writer's;
  // only a line cut short gets a second.
  std::string_view rest = line;
  ssize_t written;
  do {
    written = ::write(fd_, rest.data(), rest.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(rest.size())) return;
  int error = EIO;
  if (written >= 0) {
    // Cut short (a full disk, a size limit): the rest, once, either completes the line or
    // says why it cannot.
    rest.remove_prefix(static_cast<size_t>(written));
    ssize_t more;
    do {
      more = ::write(fd_, rest.data(), rest.size());
    } while (more < 0 && errno == EINTR);
    if (more == static_cast<ssize_t>(rest.size())) return;
    error = more < 0 ? errno : EIO;
    // The fragment is taken back, so the file holds whole lines only and the next run's
    // lines parse. If that fails too, the fragment stays: there is nothing else to try.
    const off_t kept = static_cast<off_t>(line.size() - rest.size()) + (more > 0 ? more : 0);
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    [[maybe_unused]] const int truncated = end >= kept ? ::ftruncate(fd_, end - kept) : 0;
  } else {
    error = errno;
  }
  if (!failure_) return;  // the first failure is the one reported
  failure_ =
      base::Fail("cannot write the audit log " + console::Quote(path_) + ": " + errnoText(error));
}

base::Status AuditLog::flush() {
  if (::fsync(fd_) == 0) return {};
  return base::Fail("cannot flush the audit log " + console::Quote(path_) +
                    " to disk: " + errnoText(errno));
}

void AuditLog::Start(const AuditStart& start) {
  StartRecord record;
  record.event = "start";
  record.version = start.version;
  record.src = start.src;
  record.days = start.days;
  record.cutoff = start.cutoff.Rfc3339(3);
  record.dryRun = start.dryRun;
  record.maxDelete = start.maxDelete;
  record.retries = start.retries;
  record.timeout = start.timeout;
  write(std::move(record));
}

void AuditLog::FolderListed(std::string_view folder, const FolderCounts& counts) {
  FolderRecord record;
  record.event = "folder";
  record.folder = folder;
  record.listed = counts.listed;
  record.due = counts.due;
  record.dueBytes = counts.dueBytes;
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

void AuditLog::ItemDone(std::string_view folder, const DueItem& item, Outcome outcome,
                        std::string_view error) {
  ItemRecord record;
  switch (outcome) {
    case Outcome::kDeleted:
      record.event = "deleted";
      break;
    case Outcome::kRefused:
      record.event = "refused";
      // The member must be there for a refusal, even one the service gave no words for.
      record.error = error.empty() ? "refused without a reason" : std::string(error);
      break;
    case Outcome::kWouldDelete:
      record.event = "would_delete";
      break;
  }
  record.folder = folder;
  record.driveId = item.driveId;
  record.fileId = item.fileId;
  record.name = item.name;
  record.type = item.type;
  record.size = item.size;
  record.createdAt = item.createdAt;
  record.updatedAt = item.updatedAt;
  write(std::move(record));
}

base::Status AuditLog::End(int exitStatus, const Tally& tally, int64_t requests) {
  EndRecord record;
  record.event = "end";
  record.exitStatus = exitStatus;
  record.deleted = tally.deleted;
  record.deletedBytes = tally.deletedBytes;
  record.refused = tally.refused;
  record.leftAlone = tally.leftAlone;
  record.requests = requests;
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_->Now() - started_).count();
  char seconds[48];
  // NOLINTNEXTLINE(cert-err33-c): any count of milliseconds fits.
  std::snprintf(seconds, sizeof seconds, "%lld.%03lld", static_cast<long long>(millis / 1000),
                static_cast<long long>(millis % 1000));
  record.seconds.raw = seconds;
  write(std::move(record));
  auto flushed = flush();
  if (!failure_) return failure_;
  return flushed;
}

void AuditLog::Stopped(const base::Error& error, std::string_view folder) {
  StoppedRecord record;
  record.event = "stopped";
  record.error = error.text;
  record.folder = folder;
  write(std::move(record));
  (void)flush();
}

}  // namespace clean
