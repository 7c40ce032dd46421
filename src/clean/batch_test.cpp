#include "clean/batch.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace clean {
namespace {

// A drive whose batch replies come from a script (an empty script answers every member
// done), recording each request as the IDs it carried ("b:a1,a2" for a batch, "t:a3"
// for one move to the bin).
class ScriptedDrive : public Drive {
 public:
  std::deque<BatchReply> replies;
  std::vector<std::string> requests;
  std::vector<bool> triedBefore;  // of every batch member sent, in order

  base::Status List(const std::string&, const drive::PageVisitor&) override { return {}; }
  DeletionAnswer Delete(const std::string&, const std::string& fileId) override {
    requests.push_back("d:" + fileId);
    return {};
  }
  DeletionAnswer Trash(const std::string&, const std::string& fileId) override {
    requests.push_back("t:" + fileId);
    return {};
  }
  BatchReply Batch(drive::Removal, const std::vector<drive::BatchMember>& members) override {
    std::string ids;
    for (const auto& m : members) {
      ids += (ids.empty() ? "" : ",") + m.target.FileId;
      triedBefore.push_back(m.triedBefore);
    }
    requests.push_back("b:" + ids);
    if (!replies.empty()) {
      BatchReply reply = std::move(replies.front());
      replies.pop_front();
      return reply;
    }
    std::vector<drive::BatchAnswer> answers;
    for (const auto& m : members) answers.push_back({.fileId = m.target.FileId});
    return answers;
  }
};

// Runs `count` items "a1"... through SendInBatches, recording the hooks' story as lines:
// "due a1", "done a1", "refused a1: TEXT", "abandoned a1", "no batch: TEXT".
struct Story {
  std::vector<std::string> lines;
  int stopAfterRequests = -1;  // stopping once the drive saw this many requests

  std::expected<void, Stop> Send(ScriptedDrive& drive, size_t count, int64_t size, int64_t retries,
                                 BatchAddress& address) {
    BatchHooks hooks;
    hooks.target = [](size_t k) { return drive::DeleteFileReq{"drv", id(k)}; };
    hooks.stopping = [&] {
      return stopAfterRequests >= 0 && static_cast<int>(drive.requests.size()) >= stopAfterRequests;
    };
    hooks.ready = [] { return base::Status{}; };
    hooks.due = [&](size_t k) { lines.push_back("due " + id(k)); };
    hooks.done = [&](size_t k, const DeletionAnswer& d) {
      lines.push_back(d.error ? "refused " + id(k) + ": " + d.error->text
                              : "done " + id(k) + (d.goneOnRetry ? " gone" : ""));
    };
    hooks.abandoned = [&](size_t k, std::string_view) { lines.push_back("abandoned " + id(k)); };
    hooks.noBatchAddress = [&](std::string_view e) {
      lines.push_back("no batch: " + std::string(e));
    };
    return SendInBatches(drive, drive::Removal::kTrash, count, size, retries, address, hooks);
  }
  static std::string id(size_t k) { return "a" + std::to_string(k + 1); }
};

std::vector<drive::BatchAnswer> answered(std::initializer_list<const char*> ids) {
  std::vector<drive::BatchAnswer> answers;
  for (const char* id : ids) answers.push_back({.fileId = id});
  return answers;
}

TEST(SendInBatches, ReportsEachBatchJustBeforeItAndCarriesAnItemTheReplyLeftOut) {
  ScriptedDrive drive;
  // a2 is left out twice: with one retry it is carried once, then refused.
  drive.replies = {answered({"a1", "a3"}), answered({"a4", "a5"}), answered({"a6"})};
  Story story;
  BatchAddress address = BatchAddress::kUntried;
  ASSERT_TRUE(story.Send(drive, 6, 3, 1, address));
  EXPECT_EQ(drive.requests, (std::vector<std::string>{"b:a1,a2,a3", "b:a2,a4,a5", "b:a6"}));
  EXPECT_EQ(drive.triedBefore, (std::vector<bool>{false, false, false, true, false, false, false}));
  EXPECT_EQ(story.lines,
            (std::vector<std::string>{"due a1", "due a2", "due a3", "done a1", "done a3", "due a4",
                                      "due a5", "refused a2: the batch reply did not answer for it",
                                      "done a4", "done a5", "due a6", "done a6"}));
  EXPECT_EQ(address, BatchAddress::kAnswered);
}

TEST(SendInBatches, AFirstBatchRefusedAsAnUnknownAddressTurnsTheRunToOneItemARequest) {
  for (int status : {404, 405, 400}) {
    ScriptedDrive drive;
    drive.replies.push_back(std::unexpected(
        drive::BatchFailure{base::Error{std::to_string(status) + " Refused"}, status}));
    Story story;
    BatchAddress address = BatchAddress::kUntried;
    ASSERT_TRUE(story.Send(drive, 3, 2, 0, address)) << status;
    EXPECT_EQ(drive.requests, (std::vector<std::string>{"b:a1,a2", "t:a1", "t:a2", "t:a3"}))
        << status;
    EXPECT_EQ(story.lines,
              (std::vector<std::string>{"due a1", "due a2",
                                        "no batch: " + std::to_string(status) + " Refused",
                                        "done a1", "done a2", "due a3", "done a3"}))
        << status;
    // The next folder of the run goes one by one at once, and says nothing more.
    Story next;
    ASSERT_TRUE(next.Send(drive, 1, 2, 0, address));
    EXPECT_EQ(drive.requests.back(), "t:a1");
    EXPECT_EQ(next.lines, (std::vector<std::string>{"due a1", "done a1"}));
  }
}

TEST(SendInBatches, AWholeBatchFailureRefusesItsItemsOnceTheAddressAnsweredOrAbandonsThemOnAStop) {
  const auto failure = [](int status) -> BatchReply {
    return std::unexpected(drive::BatchFailure{base::Error{"404 Not Found"}, status});
  };
  {
    ScriptedDrive drive;
    drive.replies = {answered({"a1"}), failure(404)};
    Story story;
    BatchAddress address = BatchAddress::kUntried;
    ASSERT_TRUE(story.Send(drive, 3, 1, 0, address));
    EXPECT_EQ(story.lines,
              (std::vector<std::string>{"due a1", "done a1", "due a2", "refused a2: 404 Not Found",
                                        "due a3", "done a3"}));
  }
  {
    ScriptedDrive drive;
    drive.replies = {failure(0)};
    Story story;
    story.stopAfterRequests = 1;
    BatchAddress address = BatchAddress::kUntried;
    auto sent = story.Send(drive, 4, 2, 3, address);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().stopping);
    EXPECT_EQ(drive.requests, (std::vector<std::string>{"b:a1,a2"}));
    EXPECT_EQ(story.lines,
              (std::vector<std::string>{"due a1", "due a2", "abandoned a1", "abandoned a2"}));
  }
  {
    // A stop between batches: an item carried from a reply that left it out was sent.
    ScriptedDrive drive;
    drive.replies = {answered({"a1"})};
    Story story;
    story.stopAfterRequests = 1;
    BatchAddress address = BatchAddress::kUntried;
    ASSERT_FALSE(story.Send(drive, 4, 2, 3, address));
    EXPECT_EQ(story.lines,
              (std::vector<std::string>{"due a1", "due a2", "done a1", "abandoned a2"}));
  }
}

TEST(BatchAnswer, EachMembersStatusGivesItsOutcome) {
  struct Case {
    const char* name;
    int64_t status;
    std::string body;
    bool laterTry;
    std::optional<std::string> refusal;
    bool gone;
    std::string task;
  } const cases[] = {
      {"no content", 204, "", false, std::nullopt, false, ""},
      {"background task", 202, R"({"async_task_id":"t-1"})", false, std::nullopt, false, "t-1"},
      {"not found at first", 404, R"({"code":"NotFound.File","message":"gone"})", false,
       "404 Not Found (NotFound.File: gone)", false, ""},
      {"not found later", 404, "", true, std::nullopt, true, ""},
      {"refused with a code", 403, R"({"code":"Forbidden"})", false, "403 Forbidden (Forbidden)",
       false, ""},
      {"refused without a body", 500, "", true, "500 Internal Server Error", false, ""},
      {"a body of another shape", 409, R"({"code":7})", false, "409 Conflict", false, ""},
  };
  for (const auto& c : cases) {
    auto answer = drive::AnswerFor("x", c.status, c.body, c.laterTry);
    EXPECT_EQ(answer.refusal ? std::optional(answer.refusal->text) : std::nullopt, c.refusal)
        << c.name;
    EXPECT_EQ(answer.goneOnRetry, c.gone) << c.name;
    EXPECT_EQ(answer.asyncTaskId, c.task) << c.name;
  }
}

}  // namespace
}  // namespace clean
