// Whole cleaning passes on the in-memory wire, at a fixed instant: what is listed, what is
// asked to be deleted, and the story the observers are told.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clean/clean.h"
#include "support/fake_clock.h"
#include "support/memory_transport.h"

namespace clean {
namespace {

// Every event as one line of text, so a test can compare a whole run's story at once.
class Recorder : public Observer {
 public:
  void ListingStarted(std::string_view folder) override { add("listing " + std::string(folder)); }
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

// An item `ageDays` (under 15) days before the run's instant, 2026-12-15T12:00:00Z.
std::string item(const std::string& id, int ageDays, int64_t size = 10) {
  const int day = 15 - ageDays;
  char created[32];
  std::snprintf(created, sizeof created, "2026-12-%02dT12:00:00Z", day);
  return R"({"drive_id":"drv","file_id":")" + id + R"(","name":"n-)" + id +
         R"(","type":"file","created_at":")" + created + R"(","updated_at":")" + created +
         R"(","size":)" + std::to_string(size) + "}";
}

std::string page(const std::vector<std::string>& items, const std::string& next = "") {
  std::string body = R"({"items":[)";
  for (size_t i = 0; i < items.size(); ++i) body += (i ? "," : "") + items[i];
  return body + R"(],"next_marker":")" + next + R"("})";
}

// A client that stores no token and warns nobody: the stage alone is under test.
drive::ClientOptions onWire() {
  drive::ClientOptions options;
  options.addresses = {"https://api.test", "https://user.test"};
  return options;
}

struct Pass {
  std::shared_ptr<http::MemoryTransport> wire = std::make_shared<http::MemoryTransport>();
  base::FakeClock clock;
  drive::DriveClient client{*wire, clock, onWire()};
  civil_time::Zone utc;
  Recorder recorder;

  Pass() { client.UseDrive("drv"); }
  std::expected<Tally, Stop> run(std::vector<std::string> folders, Options options) {
    When when{[] { return civil_time::Time::ParseRFC3339("2026-12-15T12:00:00Z").value(); }, &utc};
    return Run(client, folders, options, when, recorder);
  }
  std::vector<std::string> deletedIds() {
    std::vector<std::string> ids;
    for (const auto& r : wire->Requests()) {
      if (r.url.ends_with("/v3/file/delete")) ids.push_back(r.body);
    }
    return ids;
  }
};

TEST(CleaningRun, DeletesOnlyWhatIsOlderThanTheCutoffAndTellsTheStory) {
  Pass p;
  p.wire->ReplyOk(page({item("old", 3, 100), item("new", 1), "null", item("older", 10, 5)}));
  p.wire->Reply(204, "204 No Content", "");
  p.wire->Reply(404, "404 Not Found", "{}");
  auto tally = p.run({"f1"}, {.days = 2});
  ASSERT_TRUE(tally.has_value()) << tally.error().error.text;
  EXPECT_EQ(p.recorder.lines, (std::vector<std::string>{
                                  "listing f1", "listed f1 4 2 105", "due old 1/2", "deleted old",
                                  "due older 2/2", "refused older: 404 Not Found", "done f1"}));
  EXPECT_EQ(p.deletedIds(), (std::vector<std::string>{R"({"drive_id":"drv","file_id":"old"})",
                                                      R"({"drive_id":"drv","file_id":"older"})"}));
  EXPECT_EQ(tally->items, 2);
  EXPECT_EQ(tally->bytes, 105);
  EXPECT_EQ(tally->deleted, 1);
  EXPECT_EQ(tally->deletedBytes, 100);
  EXPECT_EQ(tally->refused, 1);
}

TEST(CleaningRun, TheCapLeavesAWholeFolderAloneAndADryRunSendsNoDeletion) {
  Pass p;
  p.wire->ReplyOk(page({item("a", 5)}));
  p.wire->ReplyOk(page({item("b", 5), item("c", 5)}));
  p.wire->ReplyOk(page({item("d", 5)}));
  auto tally = p.run({"f1", "f2", "f3"}, {.days = 2, .dryRun = true, .maxDelete = 2});
  ASSERT_TRUE(tally.has_value());
  EXPECT_EQ(p.recorder.lines,
            (std::vector<std::string>{
                "listing f1", "listed f1 1 1 10", "due a 1/1", "would delete a", "done f1",
                "listing f2", "listed f2 2 2 20", "left alone f2 2 2", "done f2", "listing f3",
                "listed f3 1 1 10", "due d 1/1", "would delete d", "done f3"}));
  EXPECT_TRUE(p.deletedIds().empty());
  EXPECT_EQ(tally->items, 2);
  EXPECT_EQ(tally->leftAlone, 1);
}

TEST(CleaningRun, StopsAtAFailedListingOrAnObserverThatCannotRecord) {
  {
    Pass p;
    p.wire->ReplyOk(page({}));
    p.wire->Reply(404, "404 Not Found", "{}");
    auto stopped = p.run({"f1", "bad", "f3"}, {});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().folder, "bad");
    EXPECT_EQ(stopped.error().error.text, "404 Not Found");
    EXPECT_EQ(p.wire->Requests().size(), 2u);
  }
  {
    Pass p;
    p.recorder.refuseAfter_ = 1;
    p.wire->ReplyOk(page({item("a", 5), item("b", 5)}));
    p.wire->Reply(204, "204 No Content", "");
    auto stopped = p.run({"f1"}, {});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().folder, "");
    EXPECT_EQ(stopped.error().error.text, "log is full");
    // The second item is neither reported nor asked for.
    EXPECT_EQ(p.deletedIds().size(), 1u);
    EXPECT_EQ(p.recorder.lines.back(), "deleted a");
  }
}

}  // namespace
}  // namespace clean
