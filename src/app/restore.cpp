// -restore: the moved items read back from the audit log, then put back through the same
// batches as the cleaning's removals (clean/batch.h).
#include "app/restore.h"

#include <fstream>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/session.h"
#include "base/exit_status.h"
#include "base/quote.h"
#include "base/uuid.h"
#include "clean/batch.h"
#include "console/output.h"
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
    return base::Fail("cannot read the audit log " + base::Quote(path) + ": " +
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
    return base::Fail("cannot read the audit log " + base::Quote(path) + ": " +
                      base::ErrnoText(errno));
  }
  if (!found) return base::Fail("run " + base::Quote(runId) + " is not in " + path);
  if (items.empty()) {
    return base::Fail("run " + base::Quote(runId) + " in " + path +
                      " moved nothing to the recycle bin; items deleted for good cannot be "
                      "restored");
  }
  return items;
}

base::Status RestoreRun(const cli::Options& options, const std::string& runId,
                        std::function<civil_time::Time()> now, std::shared_ptr<base::Clock> clock,
                        Session& session, std::unique_ptr<report::AuditLog>& kept) {
  std::string& stage = session.progress.stage;
  stage = "reading the audit log";
  auto moved = ReadMovedItems(options.logPath, options.restoreRun);
  if (!moved) return std::unexpected(moved.error());
  if (options.dryRun) {
    for (const auto& item : *moved) console::PrintLine(report::ReportLine(item.item));
    console::PrintLine("Done!");
    return {};
  }

  auto opened = report::AuditLog::Open(options.logPath, std::move(now), std::move(clock), runId);
  if (!opened) return std::unexpected(opened.error());
  // Among the run's outputs until its end, so that a stop is recorded in it too.
  kept = std::move(*opened);
  report::AuditLog& log = *kept;
  session.observers.Add(log);
  if (auto read = session.ReadConfig(); !read) return read;
  if (auto signedIn = session.SignIn(); !signedIn) return signedIn;
  console::PrintLine("Restore...");

  const std::string& fromRun = options.restoreRun;
  clean::BatchHooks hooks;
  hooks.target = [&](size_t k) {
    const auto& item = (*moved)[k].item;
    return drive::DeleteFileReq{item.driveId, item.fileId};
  };
  hooks.stopping = [&session] { return session.stopping.Asked(); };
  hooks.ready = [&log] { return log.ReadyToDelete(); };
  hooks.due = [&](size_t k) {
    const auto& item = (*moved)[k].item;
    console::PrintLine(report::ReportLine(item));
    stage = "restoring " + base::Quote(clean::ShownName(item));
  };
  hooks.done = [&](size_t k, const clean::DeletionAnswer& answer) {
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
        session.Warn(report::RestoreRefusalWarning(
            item.item, "404 Not Found (the recycle bin was emptied, or it was restored already)"));
      }
      return;
    }
    log.Restored(item.folder, item.item, fromRun, answer.error->text);
    session.Warn(report::RestoreRefusalWarning(item.item, answer.error->text));
  };
  hooks.abandoned = [&](size_t k, std::string_view error) {
    log.ItemAbandoned((*moved)[k].folder, (*moved)[k].item, error);
  };
  hooks.noBatchAddress = [&](std::string_view error) {
    log.NoBatchAddress(error);
    session.Warn(report::NoBatchWarning(error));
  };
  clean::BatchAddress address = clean::BatchAddress::kUntried;
  clean::ServiceDrive service(session.Client());
  auto restored = clean::SendInBatches(service, drive::Removal::kRestore, moved->size(),
                                       options.batch, options.retries, address, hooks);
  if (!restored) return std::unexpected(std::move(restored.error().error));

  console::PrintLine("Done!");
  console::ClearStatus();
  if (auto flushed = log.Flush(); !flushed) session.Warn(flushed.error().text);
  const run::RunEnd end{
      base::ExitStatusAfter(session.Warnings()), {}, session.Requests(), session.Retries()};
  if (auto ended = log.Ended(end); !ended) session.Warn(ended.error().text);
  return {};
}

Outcome Restore(const cli::Options& options, Env& env) {
  Session session(options, env);
  report::WarningLines warningLines;
  session.observers.Add(warningLines);
  // Declared after the session's outputs are, and before any stop is told to them.
  std::unique_ptr<report::AuditLog> log;
  const auto now = [&env] { return civil_time::Now(env.zone); };
  if (auto restored = RestoreRun(options, base::NewUuid(), now, env.clock, session, log);
      !restored) {
    return session.Stop(restored.error());
  }
  Outcome outcome = session.Finish({});
  outcome.completed = true;
  return outcome;
}

}  // namespace app
