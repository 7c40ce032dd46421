// Whole cleaning passes over a drive held in memory, at a fixed instant: what is listed,
// what is asked to be deleted, and the story the observers are told.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clean/clean.h"
#include "clean/drive.h"

namespace clean {
namespace {

// Every event as one line of text, so a test can compare a whole run's story at once.
class Recorder : public Observer {
 public:
  void ListingStarted(std::string_view folder) override { add("listing " + std::string(folder)); }
  void PageListed(std::string_view folder, int64_t pages, int64_t items) override {
    add("page " + std::string(folder) + " " + std::to_string(pages) + " " + std::to_string(items));
  }
  void FolderListed(std::string_view folder, const FolderCounts& c) override {
    add("listed " + std::string(folder) + " " + std::to_string(c.listed) + " " +
        std::to_string(c.due) + " " + std::to_string(c.dueBytes));
  }
  void FolderLeftAlone(std::string_view folder, int64_t due, int64_t maxDelete) override {
    add("left alone " + std::string(folder) + " " + std::to_string(due) + " " +
        std::to_string(maxDelete));
  }
  void ItemDue(std::string_view, const DueItem& item, int64_t index, int64_t count) override {
    add("due " + item.fileId + " " + std::to_string(index) + "/" + std::to_string(count));
  }
  void ItemDone(std::string_view, const DueItem& item, Outcome outcome,
                std::string_view error) override {
    static const char* const kWords[] = {"deleted", "refused", "would delete"};
    add(std::string(kWords[static_cast<int>(outcome)]) + " " + item.fileId +
        (error.empty() ? "" : ": " + std::string(error)));
  }
  void FolderDone(std::string_view folder) override { add("done " + std::string(folder)); }
  base::Status ReadyToDelete() override {
    if (refuseAfter_ >= 0 && readyCalls_++ >= refuseAfter_) return base::Fail("log is full");
    return {};
  }

  std::vector<std::string> lines;
  int refuseAfter_ = -1;  // the ReadyToDelete call (from 0) from which on it says no

 private:
  void add(std::string line) { lines.push_back(std::move(line)); }
  int readyCalls_ = 0;
};

// A drive held in memory: folders of pages, each deletion answered in turn from a script
// (an empty answer is a success), and every deletion asked for recorded.
class MemoryDrive : public Drive {
 public:
  std::map<std::string, std::vector<std::vector<std::optional<drive::File>>>> folders;
  std::set<std::string> failingListings;
  std::vector<Deletion> answers;
  std::vector<std::string> deleted;  // "driveId/fileId"
  int calls = 0;

  base::Status List(const std::string& folderId, const PageVisitor& onPage) override {
    ++calls;
    if (failingListings.contains(folderId)) return base::Fail("404 Not Found");
    int64_t pages = 0;
    int64_t items = 0;
    for (auto page : folders[folderId]) {
      items += static_cast<int64_t>(page.size());
      onPage(page, ++pages, items);
    }
    return {};
  }
  Deletion Delete(const std::string& driveId, const std::string& fileId) override {
    ++calls;
    deleted.push_back(driveId + "/" + fileId);
    if (answers.empty()) return {};
    Deletion answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

// An item `ageDays` (under 15) days before the run's instant, 2026-12-15T12:00:00Z.
std::optional<drive::File> item(const std::string& id, int ageDays, int64_t size = 10) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-12-%02dT12:00:00Z", 15 - ageDays);
  const auto at = civil_time::Time::ParseRFC3339(text).value();
  drive::File file;
  file.DriveId = "drv";
  file.FileId = id;
  file.Name = "n-" + id;
  file.Type = "file";
  file.CreatedAt = at;
  file.UpdatedAt = at;
  file.Size = size;
  return file;
}

Deletion refused(std::string text, bool stopsRun = false) {
  return {base::Error{std::move(text)}, stopsRun};
}

struct Pass {
  MemoryDrive drive;
  civil_time::Zone utc;
  Recorder recorder;

  std::expected<Tally, Stop> run(std::vector<std::string> folders, Options options) {
    When when{[] { return civil_time::Time::ParseRFC3339("2026-12-15T12:00:00Z").value(); }, utc};
    return Run(drive, folders, options, when, recorder);
  }
};

TEST(CleaningRun, DeletesOnlyWhatIsOlderThanTheCutoffAndTellsTheStory) {
  Pass p;
  p.drive.folders["f1"] = {{item("old", 3, 100), item("new", 1)},
                           {std::nullopt, item("older", 10, 5)}};
  p.drive.answers = {{}, refused("404 Not Found")};
  auto tally = p.run({"f1"}, {.days = 2});
  ASSERT_TRUE(tally.has_value()) << tally.error().error.text;
  EXPECT_EQ(p.recorder.lines,
            (std::vector<std::string>{"listing f1", "page f1 1 2", "page f1 2 4",
                                      "listed f1 4 2 105", "due old 1/2", "deleted old",
                                      "due older 2/2", "refused older: 404 Not Found", "done f1"}));
  EXPECT_EQ(p.drive.deleted, (std::vector<std::string>{"drv/old", "drv/older"}));
  EXPECT_EQ(tally->items, 2);
  EXPECT_EQ(tally->bytes, 105);
  EXPECT_EQ(tally->deleted, 1);
  EXPECT_EQ(tally->deletedBytes, 100);
  EXPECT_EQ(tally->refused, 1);
}

TEST(CleaningRun, TheCapLeavesAWholeFolderAloneAndADryRunSendsNoDeletion) {
  Pass p;
  p.drive.folders = {
      {"f1", {{item("a", 5)}}}, {"f2", {{item("b", 5), item("c", 5)}}}, {"f3", {{item("d", 5)}}}};
  auto tally = p.run({"f1", "f2", "f3"}, {.days = 2, .dryRun = true, .maxDelete = 2});
  ASSERT_TRUE(tally.has_value());
  EXPECT_EQ(p.recorder.lines,
            (std::vector<std::string>{"listing f1", "page f1 1 1", "listed f1 1 1 10", "due a 1/1",
                                      "would delete a", "done f1", "listing f2", "page f2 1 2",
                                      "listed f2 2 2 20", "left alone f2 2 2", "done f2",
                                      "listing f3", "page f3 1 1", "listed f3 1 1 10", "due d 1/1",
                                      "would delete d", "done f3"}));
  EXPECT_TRUE(p.drive.deleted.empty());
  EXPECT_EQ(tally->items, 2);
  EXPECT_EQ(tally->leftAlone, 1);
}

TEST(CleaningRun, StopsAtAFailedListingAnObserverThatCannotRecordOrADeletionThatSaysSo) {
  {
    Pass p;
    p.drive.folders["f1"] = {{}};
    p.drive.failingListings = {"bad"};
    auto stopped = p.run({"f1", "bad", "f3"}, {});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().folder, "bad");
    EXPECT_EQ(stopped.error().error.text, "404 Not Found");
    EXPECT_EQ(p.drive.calls, 2);
  }
  {
    Pass p;
    p.recorder.refuseAfter_ = 1;
    p.drive.folders["f1"] = {{item("a", 5), item("b", 5)}};
    auto stopped = p.run({"f1"}, {});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().folder, "");
    EXPECT_EQ(stopped.error().error.text, "log is full");
    // The second item is neither reported nor asked for.
    EXPECT_EQ(p.drive.deleted.size(), 1u);
    EXPECT_EQ(p.recorder.lines.back(), "deleted a");
  }
  {
    Pass p;
    p.drive.folders = {{"f1", {{item("a", 5), item("b", 5)}}}, {"f2", {{item("c", 5)}}}};
    p.drive.answers = {refused("cannot renew the access token", true)};
    auto stopped = p.run({"f1", "f2"}, {});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().folder, "");
    EXPECT_EQ(stopped.error().error.text, "cannot renew the access token");
    // Nothing more is asked of the drive, and the stopped deletion is no refusal.
    EXPECT_EQ(p.drive.deleted, (std::vector<std::string>{"drv/a"}));
    EXPECT_EQ(p.recorder.lines.back(), "due a 1/2");
  }
}

}  // namespace
}  // namespace clean
