// Whole cleaning passes over a drive held in memory, at a fixed instant: what is listed,
// what is asked to be deleted, and the story the observers are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clean/clean.h"
#include "clean/drive_items.h"
#include "support/memory_items.h"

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
    add("due " + item.fileId + " " + std::to_string(index) + "/" + std::to_string(count) +
        (item.path.empty() ? ""
                           : " " + item.path + " " + std::to_string(Weight(item)) + " " +
                                 std::to_string(item.size)));
  }
  void ItemSpared(std::string_view, const DueItem& item, const Spared& why) override {
    add("kept " + item.fileId + " " + std::to_string(why.rank));
  }
  void SubfolderNotEntered(std::string_view, std::string_view path,
                           std::string_view reason) override {
    add("kept whole " + std::string(path) + ": " + std::string(reason));
  }
  void SubfolderNotListed(std::string_view, std::string_view path,
                          const base::Error& error) override {
    add("not listed " + std::string(path) + ": " + error.text);
  }
  void ItemAbandoned(std::string_view, const DueItem& item, std::string_view error) override {
    add("abandoned " + item.fileId + ": " + std::string(error));
  }
  void ItemDone(std::string_view, const DueItem& item, ItemOutcome outcome,
                std::string_view error) override {
    static const char* const kWords[] = {"deleted", "gone on retry", "refused", "would delete"};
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

// The requests other than listings, in order: "delete a", "trash a", "batch delete a,b".
std::vector<std::string> removals(const support::MemoryItems& items) {
  std::vector<std::string> sent;
  for (const auto& request : items.requests) {
    if (!request.starts_with("list ")) sent.push_back(request);
  }
  return sent;
}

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

std::optional<drive::File> folder(const std::string& id, int ageDays) {
  auto file = item(id, ageDays, 0);
  file->Type = "folder";
  file->Name = id;
  return file;
}

// An item with the times given in days before the run's instant; a negative one is absent.
std::optional<drive::File> timed(const std::string& id, int createdDays, int updatedDays,
                                 std::string name) {
  auto file = item(id, 0);
  const auto at = [](int days) -> std::optional<civil_time::Time> {
    if (days < 0) return std::nullopt;
    return item("x", days)->CreatedAt;
  };
  file->CreatedAt = at(createdDays);
  file->UpdatedAt = at(updatedDays);
  file->Name = std::move(name);
  return file;
}

ItemAnswer refused(std::string text, bool stopsRun = false) {
  return {base::Error{std::move(text)}, stopsRun};
}

struct Pass {
  support::MemoryItems items;
  civil_time::Zone utc;
  Recorder recorder;

  std::expected<Tally, Halt> run(std::vector<std::string> folders, Options options) {
    When when{[] { return civil_time::Time::ParseRFC3339("2026-12-15T12:00:00Z").value(); }, utc};
    return CleanFolders(items, folders, options, when, recorder);
  }
};

TEST(CleaningRun, DeletesOnlyWhatIsOlderThanTheCutoffAndTellsTheStory) {
  Pass p;
  p.items.folders["f1"] = {{item("old", 3, 100), item("new", 1)},
                           {std::nullopt, item("older", 10, 5)}};
  p.items.answers = {{}, refused("404 Not Found")};
  auto tally = p.run({"f1"}, {.folder = {.days = 2}});
  ASSERT_TRUE(tally.has_value()) << tally.error().error.text;
  EXPECT_EQ(p.recorder.lines,
            (std::vector<std::string>{"listing f1", "page f1 1 2", "page f1 2 4",
                                      "listed f1 4 2 105", "due old 1/2", "deleted old",
                                      "due older 2/2", "refused older: 404 Not Found", "done f1"}));
  EXPECT_EQ(removals(p.items), (std::vector<std::string>{"delete old", "delete older"}));
  EXPECT_EQ(tally->items, 2);
  EXPECT_EQ(tally->bytes, 105);
  EXPECT_EQ(tally->deleted, 1);
  EXPECT_EQ(tally->deletedBytes, 100);
  EXPECT_EQ(tally->refused, 1);
}

TEST(CleaningRun, TheCapLeavesAWholeFolderAloneAndADryRunSendsNoDeletion) {
  Pass p;
  p.items.folders = {
      {"f1", {{item("a", 5)}}}, {"f2", {{item("b", 5), item("c", 5)}}}, {"f3", {{item("d", 5)}}}};
  auto tally = p.run({"f1", "f2", "f3"}, {.folder = {.days = 2}, .dryRun = true, .maxDelete = 2});
  ASSERT_TRUE(tally.has_value());
  EXPECT_EQ(p.recorder.lines,
            (std::vector<std::string>{"listing f1", "page f1 1 1", "listed f1 1 1 10", "due a 1/1",
                                      "would delete a", "done f1", "listing f2", "page f2 1 2",
                                      "listed f2 2 2 20", "left alone f2 2 2", "done f2",
                                      "listing f3", "page f3 1 1", "listed f3 1 1 10", "due d 1/1",
                                      "would delete d", "done f3"}));
  EXPECT_TRUE(removals(p.items).empty());
  EXPECT_EQ(tally->items, 2);
  EXPECT_EQ(tally->leftAlone, 1);
}

// A later try that found the item gone is a deletion, told apart for the audit log.
TEST(CleaningRun, AnItemGoneOnRetryCountsAsDeleted) {
  Pass p;
  p.items.folders["f1"] = {{item("a", 5, 7)}};
  p.items.answers = {ItemAnswer{.error = std::nullopt, .goneOnRetry = true}};
  auto tally = p.run({"f1"}, {});
  ASSERT_TRUE(tally.has_value());
  EXPECT_EQ(p.recorder.lines.at(p.recorder.lines.size() - 2), "gone on retry a");
  EXPECT_EQ(tally->deleted, 1);
  EXPECT_EQ(tally->deletedBytes, 7);
  EXPECT_EQ(tally->refused, 0);
}

TEST(CleaningRun, StopsAtAFailedListingAnObserverThatCannotRecordOrADeletionThatSaysSo) {
  {
    Pass p;
    p.items.folders["f1"] = {{}};
    p.items.failingListings = {"bad"};
    auto stopped = p.run({"f1", "bad", "f3"}, {});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().folder, "bad");
    EXPECT_EQ(stopped.error().error.text, "404 Not Found");
    EXPECT_EQ(std::ssize(p.items.requests), 2);
  }
  {
    Pass p;
    p.recorder.refuseAfter_ = 1;
    p.items.folders["f1"] = {{item("a", 5), item("b", 5)}};
    auto stopped = p.run({"f1"}, {});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().folder, "");
    EXPECT_EQ(stopped.error().error.text, "log is full");
    // The second item is neither reported nor asked for.
    EXPECT_EQ(removals(p.items).size(), 1u);
    EXPECT_EQ(p.recorder.lines.back(), "deleted a");
  }
  {
    Pass p;
    p.items.folders = {{"f1", {{item("a", 5), item("b", 5)}}}, {"f2", {{item("c", 5)}}}};
    p.items.answers = {refused("cannot renew the access token", true)};
    auto stopped = p.run({"f1", "f2"}, {});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().folder, "");
    EXPECT_EQ(stopped.error().error.text, "cannot renew the access token");
    // Nothing more is asked of the drive, and the stopped deletion is no refusal.
    EXPECT_EQ(removals(p.items), (std::vector<std::string>{"delete a"}));
    EXPECT_EQ(p.recorder.lines.back(), "due a 1/2");
  }
}

// A stop that comes while a deletion is on its way: its answer, when one came, is what is
// recorded; only a deletion that got none is abandoned. Nothing more is asked for.
TEST(CleaningRun, AStopDuringADeletionRecordsItsAnswerOrElseAbandonsIt) {
  for (const bool answered : {true, false}) {
    Pass p;
    bool stop = false;
    p.items.folders["f1"] = {{item("a", 5), item("b", 5)}};
    p.items.onRequest = [&stop] { stop = true; };
    ItemAnswer answer = refused(answered ? "403 Forbidden" : "abandoned, as the run is stopping");
    answer.answered = answered;
    p.items.answers = {answer};
    auto stopped = p.run({"f1"}, {.stopping = [&stop] { return stop; }});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().stopping);
    EXPECT_EQ(removals(p.items), std::vector<std::string>{"delete a"});
    EXPECT_EQ(p.recorder.lines.back(), answered ? "refused a: 403 Forbidden"
                                                : "abandoned a: abandoned, as the run is stopping");
  }
}

// A tree with one fresh file three levels down: only old items go, the folders that lead
// to the fresh file stay, a wholly old subtree goes in one request and an old empty
// folder goes.
TEST(CleaningRun, DeepJudgesAFolderByItsWholeTree) {
  Pass p;
  p.items.folders = {
      {"f", {{folder("A", 5), folder("W", 5)}, {folder("X", 5), item("r1", 1), item("r2", 5, 3)}}},
      {"A", {{item("a1", 5, 4), folder("B", 5)}}},
      {"B", {{folder("C", 5)}}},
      {"C", {{item("c1", 1), item("c2", 5, 6)}}},
      {"W", {{item("w1", 5, 7), folder("E", 5)}}},
      {"E", {{}}},
      {"X", {{}}},
  };
  auto tally = p.run({"f"}, {.folder = {.days = 2, .deep = true}});
  ASSERT_TRUE(tally.has_value()) << tally.error().error.text;
  EXPECT_EQ(p.recorder.lines, (std::vector<std::string>{"listing f",
                                                        "page f 1 2",
                                                        "page f 2 5",
                                                        "page f 3 7",
                                                        "page f 4 8",
                                                        "page f 5 10",
                                                        "page f 6 12",
                                                        "page f 7 12",
                                                        "page f 8 12",
                                                        "listed f 12 5 20",
                                                        "due a1 1/5 A/n-a1 1 4",
                                                        "deleted a1",
                                                        "due c2 2/5 A/B/C/n-c2 1 6",
                                                        "deleted c2",
                                                        "due W 3/5 W/ 3 7",
                                                        "deleted W",
                                                        "due X 4/5 X/ 1 0",
                                                        "deleted X",
                                                        "due r2 5/5 n-r2 1 3",
                                                        "deleted r2",
                                                        "done f"}));
  EXPECT_EQ(removals(p.items), (std::vector<std::string>{"delete a1", "delete c2", "delete W",
                                                         "delete X", "delete r2"}));
  // Seven listings (f, A, B, C, W, E, X) and five deletions.
  EXPECT_EQ(std::ssize(p.items.requests), 12);
  EXPECT_EQ(tally->items, 7);
  EXPECT_EQ(tally->deleted, 7);
  EXPECT_EQ(tally->bytes, 20);
}

TEST(CleaningRun, DeepListingFailureBelowIsTheConfiguredFoldersAndTheCapCountsWholeFolders) {
  {
    Pass p;
    p.items.folders = {{"f", {{folder("A", 5), item("a", 5)}}}, {"A", {{folder("B", 5)}}}};
    p.items.failingListings = {"B"};
    auto stopped = p.run({"f"}, {.folder = {.deep = true}});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().folder, "f");
    EXPECT_EQ(stopped.error().error.text, "subfolder \"A/B\": 404 Not Found");
    EXPECT_TRUE(removals(p.items).empty());
  }
  {
    // With -keep-going the subfolder is kept whole, and so is the old folder above it,
    // whose other old contents go; the rest of the tree is cleaned.
    Pass p;
    p.items.folders = {{"f", {{folder("A", 5), item("a", 5)}}},
                       {"A", {{folder("B", 5), item("a1", 5)}}}};
    p.items.failingListings = {"B"};
    auto tally = p.run({"f"}, {.folder = {.deep = true}, .keepGoing = true});
    ASSERT_TRUE(tally.has_value()) << tally.error().error.text;
    EXPECT_NE(std::ranges::find(p.recorder.lines, "not listed A/B: 404 Not Found"),
              p.recorder.lines.end());
    EXPECT_EQ(removals(p.items), (std::vector<std::string>{"delete a1", "delete a"}));
    EXPECT_EQ(tally->leftAlone, 0);
  }
  {
    Pass p;
    p.items.folders = {{"f", {{folder("W", 5)}}},
                       {"W", {{item("w1", 5), item("w2", 5)}}},
                       {"g", {{item("g1", 5)}}}};
    auto tally = p.run({"f", "g"}, {.folder = {.deep = true}, .maxDelete = 2});
    ASSERT_TRUE(tally.has_value());
    // The whole folder is three items, past the cap of two; the next folder still fits.
    EXPECT_EQ(p.recorder.lines[4], "left alone f 3 2");
    EXPECT_EQ(removals(p.items), (std::vector<std::string>{"delete g1"}));
    EXPECT_EQ(tally->leftAlone, 1);
  }
}

// -keep-going goes past a folder that cannot be listed, configured or below one, but not
// past a failure that leaves the run nothing more to do: every later call would fail the
// same way.
TEST(CleaningRun, KeepGoingGoesPastAFailedListingButNotOneThatStopsTheRun) {
  struct Case {
    const char* name;
    const char* failing;
    bool stopsRun;
    bool deep;
    std::vector<std::string> requests;
  } const cases[] = {
      {"a configured folder", "f1", false, false, {"list f1", "list f2", "delete b"}},
      {"a configured folder, the run stopped", "f1", true, false, {"list f1"}},
      {"a subfolder", "A", false, true, {"list f1", "list A", "list f2", "delete b"}},
      {"a subfolder, the run stopped", "A", true, true, {"list f1", "list A"}},
  };
  for (const auto& c : cases) {
    Pass p;
    p.items.folders = {
        {"f1", {{folder("A", 5)}}}, {"A", {{item("a", 5)}}}, {"f2", {{item("b", 5)}}}};
    (c.stopsRun ? p.items.runStoppingListings : p.items.failingListings) = {c.failing};
    auto ran = p.run({"f1", "f2"}, {.folder = {.deep = c.deep}, .keepGoing = true});
    EXPECT_EQ(p.items.requests, c.requests) << c.name;
    EXPECT_EQ(ran.has_value(), !c.stopsRun) << c.name;
    if (!ran) {
      EXPECT_EQ(ran.error().folder, "f1") << c.name;
      EXPECT_FALSE(ran.error().stopping) << c.name;
    }
  }
}

TEST(CleaningRun, KeepNewestRanksByTheLaterTimeThenCreationThenNameThenId) {
  Pass p;
  p.items.folders["f"] = {{
      timed("fresh", 1, 1, "z"),
      timed("late-update", 12, 3, "a"),  // latest time 3 days ago
      timed("created-3", 3, 9, "a"),     // the same later time, created later: newer
      timed("name-b", 5, 5, "b"),
      timed("name-a", 5, 5, "a"),
      timed("same-2", 6, 6, "s"),
      timed("same-1", 6, 6, "s"),
      timed("no-times", -1, -1, "zz"),
      timed("oldest", 9, 9, "o"),
  }};
  auto tally = p.run({"f"}, {.folder = {.days = 2, .keepNewest = 6}});
  ASSERT_TRUE(tally.has_value());
  EXPECT_EQ(p.recorder.lines,
            (std::vector<std::string>{
                "listing f", "page f 1 9", "listed f 9 2 20", "kept late-update 3",
                "kept created-3 2", "kept name-b 4", "kept name-a 5", "kept same-2 6",
                "due same-1 1/2", "deleted same-1", "due oldest 2/2", "deleted oldest", "done f"}));
}

}  // namespace
}  // namespace clean
