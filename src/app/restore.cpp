// -restore: the moved items read back from the audit log, then put back through the same
// batches as the cleaning's removals (clean/batch.h).
#include "app/restore.h"

#include <fstream>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "clean/batch.h"
#include "console/output.h"
#include "console/quote.h"
#include "console/status_line.h"
#include "json/json.h"
#include "report/console_report.h"

namespace app {
namespace {

// What a restore reads of an audit log line; the other members are skipped.
struct LoggedItem {
  std::string run;
  std::string event;
  std::string folder;
  std::string driveId;
  std::string fileId;
  std::string name;
  std::string type;
  int64_t size = 0;
  std::optional<civil_time::Time> createdAt;
  std::optional<civil_time::Time> updatedAt;
  std::string path;
  bool recycleBin = false;
};

constexpr auto WireFields(std::type_identity<LoggedItem>) {
  using R = LoggedItem;
  return std::tuple{json::F("run", &R::run),
                    json::F("event", &R::event),
                    json::F("folder", &R::folder),
                    json::F("drive_id", &R::driveId),
                    json::F("file_id", &R::fileId),
                    json::F("name", &R::name),
                    json::F("type", &R::type),
                    json::F("size", &R::size),
                    json::F("created_at", &R::createdAt),
                    json::F("updated_at", &R::updatedAt),
                    json::F("path", &R::path),
                    json::F("recycle_bin", &R::recycleBin)};
}

// Only the run's own member is read first, so that a line of another kind, whose members
// of the same names hold other kinds, never hides that the run is in the log.
struct LoggedRun {
  std::string run;
};

constexpr auto WireFields(std::type_identity<LoggedRun>) {
  return std::tuple{json::F("run", &LoggedRun::run)};
}

// The service answers 404 for an item no longer in the bin; a refusal's text starts with
// its status, whether it came alone or from a batch.
bool notInBin(const base::Error& error) { return error.text.starts_with("404 "); }

}  // namespace

base::Result<std::vector<MovedItem>> ReadMovedItems(const std::string& path,
                                                    const std::string& runId) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return base::Fail("cannot read the audit log " + console::Quote(path) + ": " +
                      base::ErrnoText(errno));
  }
  std::vector<MovedItem> items;
  bool found = false;
  for (std::string line; std::getline(file, line);) {
    LoggedRun run;
    if (!json::Decode(line, run) || run.run != runId) continue;
    found = true;
    LoggedItem logged;
    if (!json::Decode(line, logged) || !logged.recycleBin) continue;
    if (logged.event != "deleted" && logged.event != "abandoned") continue;
    MovedItem moved;
    moved.item = clean::DueItem{std::move(logged.driveId),
                                std::move(logged.fileId),
                                std::move(logged.name),
                                std::move(logged.type),
                                logged.size,
                                logged.createdAt,
                                logged.updatedAt,
                                std::move(logged.path),
                                0};
    moved.folder = std::move(logged.folder);
    moved.abandoned = logged.event == "abandoned";
    items.push_back(std::move(moved));
  }
  if (file.bad()) {
    return base::Fail("cannot read the audit log " + console::Quote(path) + ": " +
                      base::ErrnoText(errno));
  }
  if (!found) return base::Fail("run " + console::Quote(runId) + " is not in " + path);
  if (items.empty()) {
    return base::Fail("run " + console::Quote(runId) + " in " + path +
                      " moved nothing to the recycle bin; items deleted for good cannot be "
                      "restored");
  }
  return items;
}

base::Status RestoreRun(const cli::Options& options, const std::string& runId,
                        std::function<civil_time::Time()> now, std::shared_ptr<base::Clock> clock,
                        RestoreSession& session) {
  session.stage = "reading the audit log";
  auto moved = ReadMovedItems(options.logPath, options.restoreRun);
  if (!moved) return std::unexpected(moved.error());
  if (options.dryRun) {
    for (const auto& item : *moved) console::PrintLine(report::ReportLine(item.item));
    console::PrintLine("Done!");
    return {};
  }

  auto opened = report::AuditLog::Open(options.logPath, std::move(now), std::move(clock), runId);
  if (!opened) return std::unexpected(opened.error());
  report::AuditLog& log = session.keepLog(std::move(*opened));
  if (auto connected = session.connect(); !connected) return connected;
  console::PrintLine("Restore...");

  const std::string& fromRun = options.restoreRun;
  clean::BatchHooks hooks;
  hooks.target = [&](size_t k) {
    const auto& item = (*moved)[k].item;
    return drive::DeleteFileReq{item.driveId, item.fileId};
  };
  hooks.stopping = session.stopping;
  hooks.ready = [&log] { return log.ReadyToDelete(); };
  hooks.due = [&](size_t k) {
    const auto& item = (*moved)[k].item;
    console::PrintLine(report::ReportLine(item));
    session.stage = "restoring " + console::Quote(clean::ShownName(item));
    session.inFlight = true;
  };
  hooks.done = [&](size_t k, const clean::Deletion& answer) {
    session.inFlight = false;
    const MovedItem& item = (*moved)[k];
    if (!answer.error) {
      log.Restored(item.folder, item.item, fromRun);
      return;
    }
    if (notInBin(*answer.error)) {
      // An abandoned move that finds nothing in the bin most likely never happened: the
      // item is still where it was, which is what a restore wants.
      log.Restored(item.folder, item.item, fromRun, answer.error->text);
      if (!item.abandoned) {
        session.warn(report::RestoreRefusalWarning(
            item.item, "404 Not Found (the recycle bin was emptied, or it was restored already)"));
      }
      return;
    }
    log.Restored(item.folder, item.item, fromRun, answer.error->text);
    session.warn(report::RestoreRefusalWarning(item.item, answer.error->text));
  };
  hooks.abandoned = [&](size_t k, std::string_view error) {
    session.inFlight = false;
    log.ItemAbandoned((*moved)[k].folder, (*moved)[k].item, error);
  };
  hooks.noBatchAddress = [&](std::string_view error) {
    session.warn(report::NoBatchWarning(error));
  };
  clean::BatchAddress address = clean::BatchAddress::kUntried;
  auto restored = clean::SendInBatches(session.service(), drive::Removal::kRestore, moved->size(),
                                       options.batch, options.retries, address, hooks);
  session.inFlight = false;
  if (!restored) return std::unexpected(std::move(restored.error().error));

  console::PrintLine("Done!");
  console::ClearStatus();
  if (auto flushed = log.Flush(); !flushed) session.warn(flushed.error().text);
  if (auto ended = log.Ended(session.ending()); !ended) session.warn(ended.error().text);
  return {};
}

}  // namespace app
