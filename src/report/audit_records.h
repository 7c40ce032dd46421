// The audit log's lines, each kind described once as a record and its field table: the
// writer (report/audit_log.h) encodes them and the reader (report/audit_log_reader.h)
// decodes the same records, so a key changed here changes both. Every record holds the
// head first ("time", "run", "event"), so a reader can sort and group lines without knowing
// the event. A new kind of line is a record here and the event that writes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "config/folder_settings.h"
#include "json/json.h"
#include "run/events.h"
#include "run/records.h"

namespace report::audit {

// The "event" of each kind of line, the words a reader of the log selects lines by.
inline constexpr std::string_view kStart = "start";
inline constexpr std::string_view kFolder = "folder";
inline constexpr std::string_view kKept = "kept";
inline constexpr std::string_view kSkipped = "skipped";
inline constexpr std::string_view kLeftAlone = "left_alone";  // by the cap alone
inline constexpr std::string_view kNotListed = "not_listed";
inline constexpr std::string_view kDeleted = "deleted";
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kWouldDelete = "would_delete";
inline constexpr std::string_view kAbandoned = "abandoned";
inline constexpr std::string_view kNoBatchAddress = "no_batch_address";
inline constexpr std::string_view kRestored = "restored";
inline constexpr std::string_view kNotRestored = "not_restored";
inline constexpr std::string_view kRetry = "retry";
inline constexpr std::string_view kEnd = "end";
inline constexpr std::string_view kStopped = "stopped";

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

// A folder -max-delete left alone.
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
constexpr auto HeadFields() {
  return std::tuple{json::F("time", &R::time), json::F("run", &R::run),
                    json::F("event", &R::event)};
}

// The head alone, which every line has whatever its event.
constexpr auto WireFields(std::type_identity<Head>) { return HeadFields<Head>(); }

constexpr auto WireFields(std::type_identity<StartRecord>) {
  using R = StartRecord;
  return std::tuple_cat(
      HeadFields<R>(),
      std::tuple{json::F("version", &R::version), json::F("src", &R::src),
                 json::F("days", &R::days), json::F("cutoff", &R::cutoffText),
                 json::F("dry_run", &R::dryRun), json::F("max_delete", &R::maxDelete),
                 json::F("retries", &R::retries), json::F("timeout", &R::timeout)});
}

constexpr auto WireFields(std::type_identity<FolderRecord>) {
  using R = FolderRecord;
  return std::tuple_cat(
      HeadFields<R>(),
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
      HeadFields<R>(),
      std::tuple{json::F("folder", &R::folder), json::F("file_id", &R::fileId),
                 json::F("name", &R::name), json::F("path", &R::path, json::kOmitEmpty),
                 json::F("rank", &R::rank, json::kOmitEmpty), json::F("reason", &R::reason),
                 json::F("pattern", &R::pattern, json::kOmitEmpty)});
}

constexpr auto WireFields(std::type_identity<LeftAloneRecord>) {
  using R = LeftAloneRecord;
  return std::tuple_cat(HeadFields<R>(),
                        std::tuple{json::F("folder", &R::folder), json::F("due", &R::due),
                                   json::F("max_delete", &R::maxDelete)});
}

constexpr auto WireFields(std::type_identity<NoBatchRecord>) {
  using R = NoBatchRecord;
  return std::tuple_cat(HeadFields<R>(), std::tuple{json::F("error", &R::error)});
}

constexpr auto WireFields(std::type_identity<ItemRecord>) {
  using R = ItemRecord;
  return std::tuple_cat(
      HeadFields<R>(),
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
      HeadFields<R>(),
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
      HeadFields<R>(),
      std::tuple{json::F("error", &R::error), json::F("exit_status", &R::exitStatus),
                 json::F("folder", &R::folder, json::kOmitEmpty),
                 json::F("signal", &R::signal, json::kOmitEmpty)});
}

constexpr auto WireFields(std::type_identity<NotListedRecord>) {
  using R = NotListedRecord;
  return std::tuple_cat(HeadFields<R>(), std::tuple{json::F("folder", &R::folder),
                                                    json::F("path", &R::path, json::kOmitEmpty),
                                                    json::F("error", &R::error)});
}

constexpr auto WireFields(std::type_identity<RetryRecord>) {
  using R = RetryRecord;
  return std::tuple_cat(
      HeadFields<R>(),
      std::tuple{json::F("request", &R::request), json::F("folder", &R::folder, json::kOmitEmpty),
                 json::F("file_id", &R::fileId, json::kOmitEmpty), json::F("error", &R::error),
                 json::F("wait", &R::wait), json::F("attempt", &R::attempt),
                 json::F("of", &R::of)});
}

}  // namespace report::audit
