/*
 * Carries a plan from a dry run to the run that applies it. The recorder collects folders and
 * items from the run's events, the plan is encoded as one head line and a line per item, and the
 * reader decodes the lines in that order and stops at the first one that breaks a rule. The two
 * checks then compare the head with the present run; they rely on what the reader has established,
 * such as a head that has its time. The recorder avoids duplicates because the reader refuses
 * them.
 */
#include "clean/plan_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/glob.h"
#include "base/quote.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "config/file.h"
#include "json/json.h"

namespace clean {

// The folder and its cutoff come first, then a field for each entry of config::kSettings under its
// own plan key, so the plan's settings follow that table and need no second list here. Changing a
// key there changes the plan's format.
constexpr auto WireFields(std::type_identity<PlannedFolder>) {
  using R = PlannedFolder;
  return std::tuple_cat(std::tuple{json::F("folder", &R::folder), json::F("cutoff", &R::cutoff)},
                        std::apply(
                            [](const auto&... setting) {
                              return std::tuple{json::F(setting.planKey, setting.member)...};
                            },
                            config::kSettings));
}

// The version's key also marks the file as a plan: the reader takes a first line without it for
// something else.
constexpr auto WireFields(std::type_identity<PlanHead>) {
  using R = PlanHead;
  return std::tuple{json::F("drive_sweep_plan", &R::version), json::F("made", &R::made),
                    json::F("src", &R::src), json::F("drive_id", &R::driveId),
                    json::F("folders", &R::folders)};
}

// The fields marked kOmitEmpty are left out when empty, so a plain file's line shows no item count
// or byte total.
constexpr auto WireFields(std::type_identity<PlannedItem>) {
  using R = PlannedItem;
  return std::tuple{json::F("folder", &R::folder),
                    json::F("drive_id", &R::driveId),
                    json::F("file_id", &R::fileId),
                    json::F("name", &R::name),
                    json::F("path", &R::path, json::kOmitEmpty),
                    json::F("type", &R::type),
                    json::F("size", &R::size),
                    json::F("created_at", &R::createdAt),
                    json::F("updated_at", &R::updatedAt),
                    json::F("items", &R::items, json::kOmitEmpty),
                    json::F("bytes", &R::bytes, json::kOmitEmpty)};
}

namespace {

// Big enough for a plan of millions of items, small enough that a wrong file named by
// mistake (a disk image) is refused rather than read into memory.
constexpr size_t kMaxPlanSize = size_t{1} << 30;

std::string planName(const std::string& path) { return "plan " + path; }

base::Result<std::string> readFile(const std::string& path) {
  const auto fail = [&](const std::string& why) {
    return base::Fail("cannot read " + planName(path) + ": " + why);
  };
  // O_NONBLOCK matters when the path names a FIFO: a plain open would wait for a writer, while
  // this one returns and the check below refuses it.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return fail(base::ErrnoText(errno));
  struct stat info {};
  // Asks the open descriptor, not the path, so the file checked is the file read.
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail("it is not a regular file");
  }
  auto text = base::ReadAll(fd.Get(), kMaxPlanSize);
  if (!text) return fail(base::ErrnoText(text.error()));
  return std::move(*text);
}

}  // namespace

std::string PlanText(const Plan& plan) {
  std::string text = json::Encode(plan.head) + "\n";
  for (const auto& item : plan.items) text += json::Encode(item) + "\n";
  return text;
}

base::Result<Plan> ReadPlan(const std::string& path) {
  auto text = readFile(path);
  if (!text) return std::unexpected(text.error());
  std::string_view rest = *text;
  Plan plan;
  // Counts lines from 1. The lambda below captures it by reference, so a message names the line
  // being read at that moment.
  int64_t number = 0;
  const auto damaged = [&](const std::string& why) {
    return base::Fail(planName(path) + " is damaged: line " + std::to_string(number) + ": " + why);
  };
  std::set<std::string, std::less<>> folders;
  std::set<std::string, std::less<>> fileIds;
  while (!rest.empty()) {
    ++number;
    const size_t end = rest.find('\n');
    // Every line the writer writes ends in a line feed: one that does not was cut short.
    if (end == std::string_view::npos) return damaged("it is cut short");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (number == 1) {
      // Version 0 is the default left by a JSON object without the key, so "{}" is reported as no
      // plan at all, not as a plan of version 0.
      if (auto read = json::Decode(line, plan.head); !read || plan.head.version == 0) {
        return base::Fail(planName(path) + " is not a drive-sweep plan");
      }
      // Comes before the checks of the other fields, so that a plan of another version is reported
      // as such and not as damaged.
      if (plan.head.version != kPlanVersion) {
        return base::Fail(planName(path) + " is of version " + std::to_string(plan.head.version) +
                          ", and this drive-sweep reads version " + std::to_string(kPlanVersion));
      }
      if (!plan.head.made) return damaged("it has no \"made\" time");
      if (plan.head.driveId.empty()) return damaged("it has no \"drive_id\"");
      if (plan.head.folders.empty()) return damaged("it names no folder");
      for (const auto& folder : plan.head.folders) {
        if (!folder || !folder->cutoff) return damaged("a folder without its settings");
        if (!folders.insert(folder->folder).second) {
          return damaged("folder " + base::Quote(folder->folder) + " is named twice");
        }
        // A pattern that cannot be parsed is refused here, before any folder is listed with it.
        for (const auto& pattern : folder->protect) {
          if (auto problem = base::GlobProblem(pattern)) {
            return damaged("pattern " + base::Quote(pattern) + ": " + *problem);
          }
        }
      }
      continue;
    }
    PlannedItem item;
    if (auto read = json::Decode(line, item); !read) return damaged(read.error().text);
    if (item.fileId.empty() || item.driveId.empty()) return damaged("an item without its IDs");
    if (!folders.contains(item.folder)) {
      return damaged("folder " + base::Quote(item.folder) + " is not in the plan's first line");
    }
    if (!fileIds.insert(item.fileId).second) {
      return damaged("item " + base::Quote(item.fileId) + " is planned twice");
    }
    // Only a folder planned whole has a count above 0, and the recorder writes its total twice, as
    // size and as bytes. An edit to one of them shows up here: items 3, size 500 and bytes 400 is
    // refused.
    if (item.items < 0 || (item.items > 0 && item.bytes != item.size)) {
      return damaged("item " + base::Quote(item.fileId) + " has impossible counts");
    }
    plan.items.push_back(std::move(item));
  }
  if (number == 0) return base::Fail(planName(path) + " is not a drive-sweep plan: it is empty");
  return plan;
}

base::Status CheckPlan(const Plan& plan, const std::string& path, const civil_time::Time& now,
                       const std::string& configDir) {
  const civil_time::Time& made = *plan.head.made;
  const auto life = std::chrono::duration_cast<std::chrono::seconds>(kPlanLife).count();
  // Whole seconds are compared first and nanoseconds only on a tie, so the limit is exact: a plan
  // made at 03:30:00.5 still passes seven days later at 03:30:00.5 and fails at 03:30:00.6.
  if (now.UnixSeconds() - made.UnixSeconds() > life ||
      (now.UnixSeconds() - made.UnixSeconds() == life && now.Nanos() > made.Nanos())) {
    return base::Fail(planName(path) + " was made on " + made.Rfc3339(0) +
                      ", more than 7 days ago; make a new one");
  }
  if (config::LexicalPath(plan.head.src) != config::LexicalPath(configDir)) {
    return base::Fail(planName(path) + " was made for the configuration directory " +
                      base::Quote(plan.head.src) + ", not " + base::Quote(configDir));
  }
  return {};
}

// The message says that nothing was deleted, so this has to be called before the run removes
// anything.
base::Status CheckPlanDrive(const Plan& plan, const std::string& path, const std::string& driveId) {
  if (plan.head.driveId == driveId) return {};
  return base::Fail(planName(path) + " was made for drive " + base::Quote(plan.head.driveId) +
                    ", but this run signed in to drive " + base::Quote(driveId) +
                    "; nothing was deleted");
}

// A folder passed twice keeps the settings of its first pass; a second entry would make ReadPlan()
// refuse the whole plan.
void PlanRecorder::PassStarted(std::string_view folder, const FolderSettings& settings,
                               const civil_time::Time& cutoff) {
  for (const auto& known : folders_) {
    if (known->folder == folder) return;
  }
  PlannedFolder planned;
  // Copies only the settings part of the struct. The cutoff must be set after this, or the copied
  // settings would overwrite it.
  static_cast<FolderSettings&>(planned) = settings;
  planned.cutoff = cutoff;
  planned.folder = folder;
  folders_.emplace_back(std::move(planned));
}

void PlanRecorder::ItemDone(std::string_view folder, const DueItem& item, ItemOutcome outcome,
                            std::string_view) {
  // Other outcomes are ignored, so only what a dry run would delete enters the plan.
  if (outcome != ItemOutcome::kWouldDelete) return;
  if (!fileIds_.insert(item.fileId).second) return;
  PlannedItem planned;
  static_cast<DueItem&>(planned) = item;
  planned.folder = folder;
  // Set for whole folders alone, which is what ReadPlan() compares with the size.
  if (item.items > 0) planned.bytes = item.size;
  items_.push_back(std::move(planned));
}

// Moves the folders and items out, so the recorder is spent afterwards; the && makes callers say
// so with std::move.
Plan PlanRecorder::Take(const civil_time::Time& made, std::string src, std::string driveId) && {
  return {{kPlanVersion, made, std::move(src), std::move(driveId), std::move(folders_)},
          std::move(items_)};
}

}  // namespace clean
