// A plan made by a dry run and applied to the drive held in memory: the plan only filters
// what is due, so every way a run removes (the recycle bin, batches) and the cap work
// under it as in any run.
#include "clean/plan_apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clean/clean.h"
#include "clean/plan_file.h"
#include "support/memory_items.h"
#include "support/time_at.h"

namespace clean {
namespace {

using support::At;

// Fourteen and a half days after the times plannedFile() sets.
const civil_time::Time kApplyNow = At("2026-12-15T12:00:00Z");

// The ID doubles as the name, and all files share one time and a size of 1, so the cases differ
// only in the options they run with.
drive::File plannedFile(const std::string& id) {
  drive::File file;
  file.DriveId = "drv";
  file.FileId = id;
  file.Name = id;
  file.Type = "file";
  file.Size = 1;
  file.CreatedAt = file.UpdatedAt = At("2026-12-01T00:00:00Z");
  return file;
}

// The story as lines: "due a", "deleted a", "refused a: TEXT", "skipped a: REASON",
// "left alone f".
class ApplyStory : public Observer {
 public:
  void ItemDue(std::string_view, const DueItem& item, int64_t, int64_t) override {
    lines.push_back("due " + item.fileId);
  }
  void ItemDone(std::string_view, const DueItem& item, ItemOutcome outcome,
                std::string_view error) override {
    // Any outcome but a refusal reads "deleted", a move to the bin included, so the bin cases
    // expect the same lines as the deleting ones and are told apart by their requests and the
    // bin's content.
    lines.push_back((outcome == ItemOutcome::kRefused ? "refused " : "deleted ") + item.fileId +
                    (error.empty() ? "" : ": " + std::string(error)));
  }
  void ItemSkipped(std::string_view, const DueItem& item, Skip why) override {
    lines.push_back("skipped " + item.fileId + ": " + std::string(SkipWord(why)));
  }
  void FolderLeftAlone(std::string_view folder, int64_t, int64_t) override {
    lines.push_back("left alone " + std::string(folder));
  }
  std::vector<std::string> lines;
};

// Each case plans a1 and a2 with a dry run, adds a third file to the same folder, and applies the
// plan under other options. The order of the lines shows the batching: one at a time, an item is
// done before the next is due; in a batch of up to 100, both are due before the single request
// goes out.
TEST(PlanApplier, APlanIsAppliedWithTheBinBatchesAndTheCapOfAnyRun) {
  struct Case {
    const char* name;
    bool trash;
    int64_t batch;
    int64_t maxDelete;
    std::vector<std::string> requests;
    std::vector<std::string> lines;
    std::vector<std::string> inBin;
  } const cases[] = {
      {"deleted one at a time",
       false,
       0,
       -1,
       {"delete a1", "delete a2"},
       {"due a1", "deleted a1", "due a2", "deleted a2"},
       {}},
      {"moved to the bin",
       true,
       0,
       -1,
       {"trash a1", "trash a2"},
       {"due a1", "deleted a1", "due a2", "deleted a2"},
       {"a1", "a2"}},
      {"in a batch",
       false,
       100,
       -1,
       {"batch delete a1,a2"},
       {"due a1", "due a2", "deleted a1", "deleted a2"},
       {}},
      {"in a batch to the bin",
       true,
       100,
       -1,
       {"batch trash a1,a2"},
       {"due a1", "due a2", "deleted a1", "deleted a2"},
       {"a1", "a2"}},
      {"over the cap",
       false,
       0,
       1,
       {},
       {"left alone f", "skipped a1: over the cap", "skipped a2: over the cap"},
       {}},
  };
  for (const auto& c : cases) {
    support::MemoryItems items;
    items.folders["f"] = {{plannedFile("a1"), plannedFile("a2")}};
    civil_time::Zone utc;
    const When when{[] { return kApplyNow; }, utc};
    PlanRecorder recorder;
    ASSERT_TRUE(clean::CleanFolders(items, {"f"}, {.dryRun = true}, when, recorder)) << c.name;
    const Plan plan = std::move(recorder).Take(kApplyNow, "cfg", "drv");
    // Due now, but nobody reviewed it: never sent.
    items.folders["f"].front().emplace_back(plannedFile("new"));

    // Declared before the options because Attach() stores callbacks that point to the applier,
    // which has to live until the second run ends.
    PlanApplier applier(plan);
    Options options{.folder = {.trash = c.trash}, .maxDelete = c.maxDelete, .batch = c.batch};
    applier.Attach(options);
    ApplyStory story;
    auto tally = clean::CleanFolders(items, {"f"}, options, when, story);
    ASSERT_TRUE(tally) << c.name << ": " << tally.error().error.text;
    // Both runs use the same drive, so its log begins with one listing from the dry run and one
    // from the applying run. Over the cap, these two are all it holds.
    std::vector<std::string> requests{"list f", "list f"};
    requests.insert(requests.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(items.requests, requests) << c.name;
    EXPECT_EQ(story.lines, c.lines) << c.name;
    EXPECT_EQ(items.InBin(), c.inBin) << c.name;
    // The added file is counted in every case, also when the cap stops the removal, because the
    // due items are filtered before that.
    EXPECT_EQ(tally->unplanned, 1) << c.name;
    // A cap of -1 is no cap and nothing is skipped; with a cap of 1, the two admitted items exceed
    // it and both are skipped, not just the second.
    EXPECT_EQ(tally->skipped, c.maxDelete < 0 ? 0 : 2) << c.name;
  }
}

}  // namespace
}  // namespace clean
