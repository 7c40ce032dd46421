/*
 * Scripts the replies of an in-memory drive, runs SendInBatches over it and compares two records:
 * the requests the drive saw and the lines the hooks wrote. Story turns the hook calls into one
 * ordered list, so the order of the reports is checked along with their content. A stop is raised
 * either by the number of requests seen or by a flag set while a turn is awaited. The last test
 * leaves the sender out and checks how drive::AnswerFor turns a member's status and body into an
 * outcome.
 */
#include "clean/batch.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "support/memory_items.h"

namespace clean {
namespace {

// Items "a1" to "aN" held in memory in folder "f".
support::MemoryItems holding(int count) {
  support::MemoryItems items;
  auto& page = items.folders["f"].emplace_back();
  for (int k = 1; k <= count; ++k) {
    drive::File file;
    file.DriveId = "drv";
    file.FileId = "a" + std::to_string(k);
    page.emplace_back(file);
  }
  return items;
}

// Runs `count` items "a1"... through SendInBatches, recording the hooks' story as lines:
// "due a1", "done a1", "refused a1: TEXT", "abandoned a1", "no batch: TEXT".
struct Story {
  std::vector<std::string> lines;
  // -1 turns the count off; 1 lets the first request out and says stop from then on.
  int stopAfterRequests = -1;  // stopping once the drive saw this many requests

  // The hooks capture locals and parameters by reference, which holds because SendInBatches runs
  // to its end inside this call.
  std::expected<void, Halt> Send(support::MemoryItems& items, size_t count, int64_t size,
                                 int64_t retries, BatchAddress& address,
                                 std::function<bool()> stopping = nullptr) {
    BatchHooks hooks;
    // The sender matches a reply to its items by FileId, so this name must be spelled as in the
    // scripted answers.
    hooks.target = [](size_t k) { return drive::FileRef{"drv", id(k)}; };
    hooks.stopping = [&] {
      if (stopping) return stopping();
      return stopAfterRequests >= 0 && static_cast<int>(items.requests.size()) >= stopAfterRequests;
    };
    // Succeeds each time, so a halt in these tests does not come from this hook.
    hooks.ready = [] { return base::Status{}; };
    hooks.due = [&](size_t k) { lines.push_back("due " + id(k)); };
    hooks.done = [&](size_t k, const ItemAnswer& d) {
      lines.push_back(d.error ? "refused " + id(k) + ": " + d.error->text
                              : "done " + id(k) + (d.goneOnRetry ? " gone" : ""));
    };
    hooks.abandoned = [&](size_t k, std::string_view) { lines.push_back("abandoned " + id(k)); };
    hooks.noBatchAddress = [&](std::string_view e) {
      lines.push_back("no batch: " + std::string(e));
    };
    return SendInBatches(items, drive::Removal::kTrash, count, size, retries, address, hooks);
  }
  static std::string id(size_t k) { return "a" + std::to_string(k + 1); }
};

// Builds a reply in which each listed ID succeeded, as `refusal` stays empty; an ID not listed is
// one the reply left out.
std::vector<drive::BatchAnswer> answered(std::initializer_list<const char*> ids) {
  std::vector<drive::BatchAnswer> answers;
  for (const char* id : ids) answers.push_back({.fileId = id});
  return answers;
}

// With one retry the limit is 2 tries. After the first reply a2 has 1 and is carried; after the
// second it has 2, no longer below the limit, and is refused.
TEST(SendInBatches, ReportsEachBatchJustBeforeItAndCarriesAnItemTheReplyLeftOut) {
  auto items = holding(6);
  // a2 is left out twice: with one retry it is carried once, then refused.
  items.batchReplies = {answered({"a1", "a3"}), answered({"a4", "a5"}), answered({"a6"})};
  Story story;
  BatchAddress address = BatchAddress::kUntried;
  ASSERT_TRUE(story.Send(items, 6, 3, 1, address));
  // The carried a2 takes the first place of the second batch, which leaves room for two new items.
  EXPECT_EQ(items.requests, (std::vector<std::string>{"batch trash a1,a2,a3",
                                                      "batch trash a2,a4,a5", "batch trash a6"}));
  // One flag per member sent, 3 + 3 + 1: the single true is a2 at the head of the second request.
  EXPECT_EQ(items.triedBefore, (std::vector<bool>{false, false, false, true, false, false, false}));
  // a2 is told due once although it is sent twice, and its refusal comes before a4 because a reply
  // is worked through in request order.
  EXPECT_EQ(story.lines,
            (std::vector<std::string>{"due a1", "due a2", "due a3", "done a1", "done a3", "due a4",
                                      "due a5", "refused a2: the batch reply did not answer for it",
                                      "done a4", "done a5", "due a6", "done a6"}));
  EXPECT_EQ(address, BatchAddress::kAnswered);
}

TEST(SendInBatches, AFirstBatchRefusedAsAnUnknownAddressTurnsTheRunToOneItemARequest) {
  for (int status : {404, 405, 400}) {
    auto items = holding(6);
    items.batchReplies.push_back(std::unexpected(
        drive::BatchFailure{{.error = {std::to_string(status) + " Refused"}}, status}));
    Story story;
    BatchAddress address = BatchAddress::kUntried;
    ASSERT_TRUE(story.Send(items, 3, 2, 0, address)) << status;
    // a1 and a2 go again, alone and ahead of a3, even with 0 retries: the fallback does not count
    // as one of their tries.
    EXPECT_EQ(items.requests,
              (std::vector<std::string>{"batch trash a1,a2", "trash a1", "trash a2", "trash a3"}))
        << status;
    // a1 and a2 were told due with the batch, so going again adds no second line; a3 is told due
    // at its own turn.
    EXPECT_EQ(story.lines,
              (std::vector<std::string>{"due a1", "due a2",
                                        "no batch: " + std::to_string(status) + " Refused",
                                        "done a1", "done a2", "due a3", "done a3"}))
        << status;
    // The next folder of the run goes one by one at once, and says nothing more.
    Story next;
    auto nextFolder = holding(1);
    // `address` is still kMissing from the run above, so the batch size of 2 has no effect here.
    ASSERT_TRUE(next.Send(nextFolder, 1, 2, 0, address));
    EXPECT_EQ(nextFolder.requests, std::vector<std::string>{"trash a1"});
    EXPECT_EQ(next.lines, (std::vector<std::string>{"due a1", "done a1"}));
  }
}

TEST(SendInBatches, AWholeBatchFailureRefusesItsItemsOnceTheAddressAnsweredOrAbandonsThemOnAStop) {
  const auto failure = [](int status) -> BatchReply {
    return std::unexpected(drive::BatchFailure{{.error = {"404 Not Found"}}, status});
  };
  {
    auto items = holding(6);
    // The first reply sets the address to kAnswered, so the 404 that follows is an ordinary
    // refusal of a2, and a3 still goes out as a batch.
    items.batchReplies = {answered({"a1"}), failure(404)};
    Story story;
    BatchAddress address = BatchAddress::kUntried;
    ASSERT_TRUE(story.Send(items, 3, 1, 0, address));
    EXPECT_EQ(story.lines,
              (std::vector<std::string>{"due a1", "done a1", "due a2", "refused a2: 404 Not Found",
                                        "due a3", "done a3"}));
  }
  {
    auto items = holding(6);
    // `answered` is left unset, so the items are abandoned rather than refused; the stop is looked
    // at before the status.
    items.batchReplies = {failure(0)};
    Story story;
    story.stopAfterRequests = 1;
    BatchAddress address = BatchAddress::kUntried;
    auto sent = story.Send(items, 4, 2, 3, address);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().stopping);
    EXPECT_EQ(items.requests, (std::vector<std::string>{"batch trash a1,a2"}));
    EXPECT_EQ(story.lines,
              (std::vector<std::string>{"due a1", "due a2", "abandoned a1", "abandoned a2"}));
  }
  {
    // A stop between batches: an item carried from a reply that left it out was sent.
    auto items = holding(6);
    // a2 is missing from the reply with 1 of its 4 tries spent, so it is being carried when the
    // next turn finds the stop. With 0 retries it would have been refused instead.
    items.batchReplies = {answered({"a1"})};
    Story story;
    story.stopAfterRequests = 1;
    BatchAddress address = BatchAddress::kUntried;
    ASSERT_FALSE(story.Send(items, 4, 2, 3, address));
    EXPECT_EQ(story.lines,
              (std::vector<std::string>{"due a1", "due a2", "done a1", "abandoned a2"}));
  }
}

// The stop comes while the sender waits for a request's turn (the pacing): the items of
// that request are neither reported nor sent, alone, in batches, or after the fallback.
TEST(SendInBatches, NothingIsReportedBeforeItsTurnAndNothingSentAfterAStopInTheWait) {
  struct Case {
    const char* name;
    int64_t size;
    bool noBatchAddress;
    int stopInTurn;  // from 1
    std::vector<std::string> requests;
    std::vector<std::string> lines;
  } const cases[] = {
      {"one item a request", 0, false, 2, {"trash a1"}, {"due a1", "done a1"}},
      {"in batches",
       2,
       false,
       2,
       {"batch trash a1,a2"},
       {"due a1", "due a2", "done a1", "done a2"}},
      // a2 went in the batch refused outright, and was not sent again before the stop.
      {"after the fallback",
       2,
       true,
       3,
       {"batch trash a1,a2", "trash a1"},
       {"due a1", "due a2", "no batch: 404 Not Found", "done a1", "refused a2: 404 Not Found"}},
  };
  for (const auto& c : cases) {
    auto items = holding(4);
    // Has the drive refuse batches, so the turns of the third case are: 1 the batch, 2 a1 alone, 3
    // the stop before a2.
    items.noBatchAddress = c.noBatchAddress;
    bool stop = false;
    // Runs inside AwaitTurn, between the two times the sender asks for a stop: the first sees
    // false, the second true. The `||` keeps the flag raised once set.
    items.onTurn = [&] { stop = stop || items.turns == c.stopInTurn; };
    Story story;
    BatchAddress address = BatchAddress::kUntried;
    auto sent = story.Send(items, 4, c.size, 0, address, [&stop] { return stop; });
    ASSERT_FALSE(sent) << c.name;
    EXPECT_TRUE(sent.error().stopping) << c.name;
    EXPECT_EQ(items.requests, c.requests) << c.name;
    EXPECT_EQ(story.lines, c.lines) << c.name;
  }
}

// A stop comes while a request is out. What the service answered is recorded by that
// answer, a refusal as a refusal, on every path; only what got no answer is abandoned.
TEST(SendInBatches, AnAnswerGivenAfterAStopIsRecordedByItAndOnlyTheUnansweredAbandoned) {
  const base::Error forbidden{.text = "403 Forbidden"};
  const base::Error cut{.text = "the connection was cut"};
  struct Case {
    const char* name;
    int64_t size;
    std::function<void(support::MemoryItems&)> script;
    int stopAfterRequests;
    std::vector<std::string> lines;
  } const cases[] = {
      {"one item a request, refused",
       0,
       [&](auto& d) { d.answers = {{.error = forbidden, .answered = true}}; },
       1,
       {"due a1", "refused a1: 403 Forbidden"}},
      {"one item a request, unanswered",
       0,
       [&](auto& d) { d.answers = {{.error = cut}}; },
       1,
       {"due a1", "abandoned a1"}},
      {"after the fallback, refused",
       2,
       [&](auto& d) {
         // Request 1 is the refused batch and request 2 is a1 alone, so the stop finds a2 still
         // carried with the batch's refusal, which becomes its outcome.
         d.noBatchAddress = true;
         d.answers = {{.error = forbidden, .answered = true}};
       },
       2,
       {"due a1", "due a2", "no batch: 404 Not Found", "refused a1: 403 Forbidden",
        "refused a2: 404 Not Found"}},
      {"a batch member refused",
       2,
       [&](auto& d) {
         // The batch as a whole got its reply, so the stop does not change how the members are
         // recorded.
         std::vector<drive::BatchAnswer> reply = answered({"a1", "a2"});
         reply[0].refusal = forbidden;
         d.batchReplies = {reply};
       },
       1,
       {"due a1", "due a2", "refused a1: 403 Forbidden", "done a2"}},
      {"a whole batch refused",
       2,
       [&](auto& d) {
         // `answered` decides here: the same failure without it would abandon both items.
         d.batchReplies = {
             std::unexpected(drive::BatchFailure{{.error = forbidden, .answered = true}, 403})};
       },
       1,
       {"due a1", "due a2", "refused a1: 403 Forbidden", "refused a2: 403 Forbidden"}},
  };
  for (const auto& c : cases) {
    // a3 is left unsent in each case. With no work left once the answers are recorded, the loop
    // would end as a success without asking about the stop again.
    auto items = holding(3);
    c.script(items);
    Story story;
    story.stopAfterRequests = c.stopAfterRequests;
    BatchAddress address = BatchAddress::kUntried;
    auto sent = story.Send(items, 3, c.size, 0, address);
    ASSERT_FALSE(sent) << c.name;
    EXPECT_TRUE(sent.error().stopping) << c.name;
    EXPECT_EQ(std::ssize(items.requests), c.stopAfterRequests) << c.name;
    EXPECT_EQ(story.lines, c.lines) << c.name;
  }
}

// `laterTry` says the member was in an earlier request: a 404 is then taken as gone, without a
// refusal, while at a first try it is refused. A 500 stays a refusal on a later try too. A `code`
// that is not text leaves just the status in the message.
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
