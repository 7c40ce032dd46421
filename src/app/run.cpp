// A run, -plan and -apply: the cleaning of the configured folders (or of a plan's), as a
// command of the skeleton (app/command.h).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/command.h"
#include "app/folder_settings.h"
#include "app/plan_mode.h"
#include "civil_time/time.h"
#include "clean/clean.h"
#include "clean/drive_items.h"
#include "clean/plan_apply.h"
#include "clean/plan_file.h"
#include "config/folder_rules.h"
#include "console/output.h"
#include "report/plan_lines.h"

namespace app {
namespace {

class Cleaning : public Command {
 public:
  explicit Cleaning(const cli::Options& options)
      : options_(options),
        cleaning_{.folder = CommandLineSettings(options),
                  .rules = {},
                  .dryRun = options.dryRun,
                  .maxDelete = options.maxDelete,
                  .keepGoing = options.keepGoing,
                  .batch = options.batch,
                  .retries = options.retries,
                  .stopping = nullptr,
                  .admit = nullptr} {}

  // -apply: a plan that cannot be applied stops the run before the token is spent, and its
  // folders and settings are the ones it was made with, whatever the rules say now. So is
  // the start's days and cutoff: those of the plan's first folder, as a run's are of its
  // first folder.
  base::Status Prepare(Frame& frame, run::RunStart& start) override {
    cleaning_.stopping = [&frame] { return frame.Stopping().Asked(); };
    if (options_.command == cli::Command::kPlan) frame.Observers().Add(planRecorder_);
    if (options_.command != cli::Command::kApply) return {};
    frame.Observers().Add(skipCounts_);
    auto loaded = LoadPlan(options_, frame.Now());
    if (!loaded) return std::unexpected(loaded.error());
    plan_ = std::move(*loaded);
    planFolders_ = UsePlan(*plan_, cleaning_);
    const clean::PlannedFolder& first = *plan_->head.folders.front();
    start.days = first.days;
    start.cutoff = *first.cutoff;
    return {};
  }

  bool SignsIn() const override { return true; }

  // A rule for a folder the run will not clean stops the run: it was written to change
  // what is deleted, and without it the run deletes what it meant to keep. A rule's key
  // wins over the option.
  base::Status Configured(Frame& frame) override {
    if (plan_) return {};
    auto rules = config::ReadFolderRules(options_.configDir);
    if (!rules) return std::unexpected(rules.error());
    if (auto unlisted = config::UnlistedRules(*rules, frame.Session().Config().folderIds);
        !unlisted.empty()) {
      return base::Fail(std::move(unlisted.front()));
    }
    for (const auto& rule : *rules) {
      cleaning_.rules[rule.folderId] = config::WithRule(cleaning_.folder, rule);
    }
    return {};
  }

  std::expected<run::Tally, clean::Halt> Work(Frame& frame) override {
    Session& session = frame.Session();
    if (plan_) {
      if (auto same = clean::CheckPlanDrive(*plan_, options_.applyPath, session.Client().DriveId());
          !same) {
        return std::unexpected(clean::Halt{{}, same.error(), false, {}});
      }
    }
    console::PrintLine("Get Files...");
    clean::ServiceItems service(session.Client());
    std::optional<clean::PlanApplier> applier;
    if (plan_) applier.emplace(*plan_).Attach(cleaning_);
    const auto& folderIds = plan_ ? planFolders_ : session.Config().folderIds;
    frame.Progress().folderCount = folderIds.size();
    auto cleaned = clean::CleanFolders(service, folderIds, cleaning_,
                              {[&frame] { return frame.Now(); }, frame.Environment().zone},
                              frame.Observers());
    if (!cleaned) return cleaned;
    // A stop asked for while the last answer came writes no plan.
    if (frame.Stopping().Asked()) return cleaned;
    if (auto skipped = skipCounts_.Warning()) frame.Warn(*skipped);
    if (options_.command == cli::Command::kPlan) {
      auto written = WritePlan(options_.planPath, std::move(planRecorder_)
                                                      .Take(frame.Now(), options_.configDir,
                                                            session.Client().DriveId()));
      if (!written) return std::unexpected(clean::Halt{{}, written.error(), false, *cleaned});
    }
    return cleaned;
  }

  void Closing(const run::Tally& tally) override {
    if (options_.command == cli::Command::kPlan) {
      console::PrintErrorLine(report::PlanWrittenLine(tally, options_.planPath));
    }
    if (plan_) {
      console::PrintErrorLine(
          report::ApplySummaryLine(tally, plan_->items.size(), options_.applyPath));
    }
  }

 private:
  const cli::Options& options_;
  clean::Options cleaning_;
  std::optional<clean::Plan> plan_;
  std::vector<std::string> planFolders_;
  // -plan's items as the run goes; -apply's planned items left alone.
  clean::PlanRecorder planRecorder_;
  report::SkipCounts skipCounts_;
};

}  // namespace

Outcome Clean(const cli::Options& given, Env& env) {
  // -plan is a dry run that also writes what it found.
  cli::Options options = given;
  if (options.command == cli::Command::kPlan) options.dryRun = true;
  Cleaning cleaning(options);
  Frame frame(options, env, Shape::kCleaning);
  return frame.Execute(cleaning);
}

}  // namespace app
