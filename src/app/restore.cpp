// -restore: the moved items read back from the audit log, then put back through the same
// batches as the cleaning's removals (clean/batch.h).
#include "app/restore.h"

#include <fstream>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/command.h"
#include "base/int_math.h"
#include "base/quote.h"
#include "base/unique_fd.h"
#include "clean/batch.h"
#include "clean/drive_items.h"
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
    moved.item = run::DueItem{std::move(logged.driveId),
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

namespace {

// -restore as a command of the skeleton: the moved items are read before the start, and put
// back once signed in; a dry run only says what it would put back, and needs no service.
class Restoring : public Command {
 public:
  explicit Restoring(const cli::Options& options) : options_(options) {}

  base::Status Prepare(Frame& frame, run::RunStart&) override {
    frame.Progress().stage = "reading the audit log";
    auto moved = ReadMovedItems(options_.logPath, options_.restoreRun);
    if (!moved) return std::unexpected(moved.error());
    moved_ = std::move(*moved);
    return {};
  }

  bool SignsIn() const override { return !options_.dryRun; }

  // A restore reads neither the folder list's IDs nor the rules file.
  base::Status Configured(Frame&) override { return {}; }

  std::expected<run::Tally, clean::Stop> Work(Frame& frame) override {
    run::Tally tally;
    if (options_.dryRun) {
      for (const auto& item : moved_) console::PrintLine(report::ReportLine(item.item));
      return tally;
    }
    console::PrintLine("Restore...");

    std::string& stage = frame.Progress().stage;
    run::Observers& observers = frame.Observers();
    const std::string& fromRun = options_.restoreRun;
    clean::BatchHooks hooks;
    hooks.target = [&](size_t k) {
      const auto& item = moved_[k].item;
      return drive::FileRef{item.driveId, item.fileId};
    };
    hooks.stopping = [&frame] { return frame.Stopping().Asked(); };
    hooks.ready = [&observers] { return observers.ReadyToDelete(); };
    hooks.due = [&](size_t k) {
      const auto& item = moved_[k].item;
      console::PrintLine(report::ReportLine(item));
      ++tally.items;
      stage = "restoring " + base::Quote(run::ShownName(item));
    };
    hooks.done = [&](size_t k, const clean::ItemAnswer& answer) {
      const MovedItem& item = moved_[k];
      if (!answer.error) {
        observers.ItemRestored(item.folder, item.item, fromRun, {});
        ++tally.restored;
        tally.restoredBytes = base::SaturatingAdd(tally.restoredBytes, item.item.size);
        return;
      }
      observers.ItemRestored(item.folder, item.item, fromRun, answer.error->text);
      if (notInBin(*answer.error)) {
        // An abandoned move that finds nothing in the bin most likely never happened: the
        // item is still where it was, which is what a restore wants.
        if (!item.abandoned) {
          ++tally.refused;
          frame.Warn(report::RestoreRefusalWarning(
              item.item,
              "404 Not Found (the recycle bin was emptied, or it was restored already)"));
        }
        return;
      }
      ++tally.refused;
      frame.Warn(report::RestoreRefusalWarning(item.item, answer.error->text));
    };
    hooks.abandoned = [&](size_t k, std::string_view error) {
      observers.ItemAbandoned(moved_[k].folder, moved_[k].item, error);
    };
    hooks.noBatchAddress = [&](std::string_view error) {
      observers.NoBatchAddress(error);
      frame.Warn(report::NoBatchWarning(error));
    };
    clean::BatchAddress address = clean::BatchAddress::kUntried;
    clean::ServiceItems service(frame.Session().Client());
    auto restored = clean::SendInBatches(service, drive::Removal::kRestore, moved_.size(),
                                         options_.batch, options_.retries, address, hooks);
    if (!restored) {
      restored.error().tally = tally;
      return std::unexpected(std::move(restored.error()));
    }
    return tally;
  }

  void Closing(const run::Tally&) override {}

 private:
  const cli::Options& options_;
  std::vector<MovedItem> moved_;
};

}  // namespace

Outcome Restore(const cli::Options& options, Env& env) {
  Restoring restoring(options);
  Frame frame(options, env, Shape::kRestore);
  return frame.Run(restoring);
}

}  // namespace app
