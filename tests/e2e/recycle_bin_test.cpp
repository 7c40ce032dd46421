// Deletions that can be undone and that scale, end to end: a run that moves its items to
// the recycle bin and a restore that puts them back, batches whose members fare
// differently, a batch reply lost and retried, and a service without the batch address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds a service account whose single folder "f" holds the given items, and names that folder in
// the config, so each run lists it alone. The extra object is merged at the top level: a key it
// shares with the sample account replaces the whole value there, nested entries included.
std::unique_ptr<Harness> harnessWithFolder(json folder, json extra = json::object()) {
  json a = SampleAccount({{"f", std::move(folder)}});
  a.update(extra);
  auto h = std::make_unique<Harness>(a, kToken);
  h->WriteConfig("temp_transfer_folder_id.txt", "f");
  return h;
}

TEST(RecycleBin, ATrashRunIsPutBackByRestore) {
  auto h =
      harnessWithFolder({Item("a1").AgeDays(9), Item("a2").Type("folder").Name("dir").AgeDays(9),
                         Item("a3").AgeHours(1)});
  // The audit log is what ties the runs of this test together: the trash run writes it, and the
  // later restores look up in it which items that run moved.
  const auto log = h->ConfigDir().parent_path() / "audit.jsonl";
  auto r = h->Run({"-trash", "-log", log.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReportNames(r.out), std::string(kSignIn) + "a1.bin\ndir\nDone!\n");
  EXPECT_THAT(h->Calls(), ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f",
                                      "/v2/recyclebin/trash a1", "/v2/recyclebin/trash a2"));
  // a3 is one hour old and so not due; it stays, and shows that the run picks by age and doesn't
  // empty the folder.
  EXPECT_EQ(h->Account().FileIds("f"), std::vector<std::string>{"a3"});
  EXPECT_EQ(h->Account().InBin(), (std::vector<std::string>{"a1", "a2"}));
  std::vector<nlohmann::ordered_json> lines = ReadLog(log);
  auto deleted = WithEvent(lines, "deleted");
  ASSERT_EQ(deleted.size(), 2u);
  EXPECT_EQ(deleted[0]["drive_id"], kDrive);
  EXPECT_EQ(deleted[0]["recycle_bin"], true);
  // The answer for the plain file names no task, while the one for the folder a2 does, so the key
  // is left out of a1's line and not written empty.
  EXPECT_FALSE(deleted[0].contains("async_task_id"));
  EXPECT_EQ(deleted[1]["async_task_id"], "task-a2");
  EXPECT_EQ(WithEvent(lines, "folder").at(0)["recycle_bin"], true);
  const std::string run = deleted[0]["run"];

  // A dry run lists what it would put back and sends nothing, not even the sign-in.
  const size_t before = h->Requests().size();
  // The listing is the same as the trash run's, but without the sign-in lines, since a dry run
  // needs nothing beyond the log.
  auto dry = h->Run({"-restore", run, "-log", log.string(), "-dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(ReportNames(dry.out), "a1.bin\ndir\nDone!\n");
  EXPECT_EQ(h->Requests().size(), before);

  // A restore is a run like the others: its start and summary on -verbose, its own start
  // and end lines in the log it reads, and a metrics file.
  const auto metrics = h->ConfigDir().parent_path() / "restore.prom";
  auto restored =
      h->Run({"-restore", run, "-log", log.string(), "-metrics", metrics.string(), "-verbose"});
  ASSERT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_THAT(restored.err,
              ::testing::MatchesRegex("drive-sweep [^ ]+ run [0-9a-f-]{36} started [^\n]+\n"
                                      "restored 2 items \\([^)]+\\) from the recycle bin in "
                                      "0:[0-9]{2}\n"));
  EXPECT_EQ(ReportNames(restored.out),
            "Read config...\nAuth...\nGet Storage Type...\nRestore...\na1.bin\ndir\nDone!\n");
  // The count taken from Requests() is used as an index into Calls(), which works because the two
  // lists have one entry for each request. What follows that index is the restore's own traffic.
  auto calls = h->Calls();
  EXPECT_THAT(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
              ElementsAre("/v2/account/token", "/v2/user/get", "/v2/recyclebin/restore a1",
                          "/v2/recyclebin/restore a2"));
  // Restored items land behind what stayed in the folder, in the order they were put back: a3
  // first, then a1 and a2.
  EXPECT_EQ(h->Account().FileIds("f"), (std::vector<std::string>{"a3", "a1", "a2"}));
  EXPECT_TRUE(h->Account().InBin().empty());
  lines = ReadLog(log);
  auto back = WithEvent(lines, "restored");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0]["from_run"], run);
  // The restore has a run ID of its own and points at the run it undoes through "from_run". Mixing
  // up the two would make the filter below pick the trash run's lines.
  EXPECT_NE(back[0]["run"], run);
  EXPECT_EQ(back[1]["file_id"], "a2");
  // The log now holds lines of more than one run, so those of the restore are picked out by its ID
  // before their order is checked.
  std::vector<nlohmann::ordered_json> ownLines;
  for (const auto& line : lines) {
    if (line["run"] == back[0]["run"]) ownLines.push_back(line);
  }
  EXPECT_THAT(Events(ownLines), ElementsAre("start", "restored", "restored", "end"));
  EXPECT_EQ(ownLines.back()["restored"], 2);
  EXPECT_EQ(ownLines.back()["deleted"], 0);
  EXPECT_EQ(ownLines.back()["exit_status"], 0);
  const Metrics figures = ReadMetrics(metrics);
  EXPECT_EQ(figures.value("drive_sweep_last_run_restored_items"), 2);
  EXPECT_EQ(figures.value("drive_sweep_last_run_exit_status"), 0);
  EXPECT_EQ(figures.value("drive_sweep_last_run_dry_run"), 0);

  // Put back already: each item is a warning, and the run ends with status 1.
  auto again = h->Run({"-restore", run, "-log", log.string()});
  // Status 1 means the run finished with warnings about single items; a restore that can't start
  // at all ends with 2, as a later test checks.
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err,
            "warning: could not restore \"a1.bin\": 404 Not Found (the recycle bin was emptied, "
            "or it was restored already)\n"
            "warning: could not restore \"dir\": 404 Not Found (the recycle bin was emptied, or "
            "it was restored already)\n");
  // The count covers the whole log, so it also shows that the restore that worked wrote no such
  // line.
  EXPECT_EQ(WithEvent(ReadLog(log), "not_restored").size(), 2u);
}

// A plan made to move its items to the bin is applied to the bin, one item a request or
// in a batch, as a run of its own would be.
TEST(RecycleBin, APlanMadeWithTrashIsAppliedToTheBinAloneOrInABatch) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> removals;
  } const cases[] = {
      {"one item a request", {}, {"/v2/recyclebin/trash a1", "/v2/recyclebin/trash a2"}},
      {"in a batch", {"-batch", "100"}, {"/v3/batch a1,a2"}},
  };
  // Each case gets a fresh harness, because applying the plan empties the folder and would leave
  // the next case nothing to remove.
  for (const auto& c : cases) {
    auto h = harnessWithFolder(OldItems("a", 2));
    const auto plan = h->ConfigDir() / "plan.jsonl";
    ASSERT_EQ(h->Run({"-trash", "-plan", plan.string()}).exitCode, 0) << c.name;
    const size_t before = h->Calls().size();
    std::vector<std::string> args = {"-apply", plan.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = h->Run(args);
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    // The summary of the plan goes to stderr even when all went well, so stderr is compared with
    // that text and not with an empty string.
    EXPECT_EQ(r.err, "plan " + plan.string() +
                         ": 0 of 2 items left alone; 0 items due now are not in the plan and not "
                         "deleted\n")
        << c.name;
    const auto calls = h->Calls();
    // Applying signs in and lists the folder again before it removes anything; that listing is
    // what the counts in the summary above rest on.
    std::vector<std::string> expected = {"/v2/account/token", "/v2/user/get",
                                         "/adrive/v2/file/list f"};
    expected.insert(expected.end(), c.removals.begin(), c.removals.end());
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
              expected)
        << c.name;
    EXPECT_EQ(h->Account().InBin(), (std::vector<std::string>{"a1", "a2"})) << c.name;
    // Only a batch body has a "requests" array. Its members name their address without the version
    // prefix: "/recyclebin/trash" here, against "/v2/recyclebin/trash" for a request of its own.
    if (!c.args.empty()) {
      EXPECT_EQ(json::parse(h->Requests().back().body)["requests"][0]["url"], "/recyclebin/trash");
    }
  }
}

TEST(RecycleBin, ARestoreThatCannotBeDoneStopsBeforeAnythingIsSent) {
  auto h = harnessWithFolder(OldItems("a", 1));
  const auto log = h->ConfigDir().parent_path() / "audit.jsonl";
  // This run has no -trash, so its ID is in the log but none of its items went to the bin. That
  // sets up the second case, which differs from the first, where the ID is unknown.
  ASSERT_EQ(h->Run({"-log", log.string()}).exitCode, 0);
  const std::string run = ReadLog(log).at(0)["run"];
  const size_t before = h->Requests().size();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } const cases[] = {
      {{"-restore", "nope", "-log", log.string()},
       "panic: run \"nope\" is not in " + log.string() + "\n"},
      {{"-restore", run, "-log", log.string()},
       "panic: run \"" + run + "\" in " + log.string() +
           " moved nothing to the recycle bin; items deleted for good cannot be restored\n"},
      {{"-restore", run}, "-restore needs -log FILE, the audit log that recorded the run\n"},
  };
  for (const auto& c : cases) {
    auto r = h->Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.error;
    EXPECT_THAT(r.err, testing::StartsWith(c.error));
    EXPECT_EQ(r.out, "") << c.error;
  }
  EXPECT_EQ(h->Requests().size(), before);
  // An exchange would have rotated the token, so a stored token that still matches the service's
  // is further proof that no refused restore signed in.
  EXPECT_EQ(h->ReadConfig("mytoken.txt"), h->Account().RefreshToken());
}

TEST(Batch, MovesToTheBinAndRestoresGoInBatchesToo) {
  auto h = harnessWithFolder(OldItems("a", 3));
  const auto log = h->ConfigDir().parent_path() / "audit.jsonl";
  ASSERT_EQ(h->Run({"-trash", "-batch", "2", "-log", log.string()}).exitCode, 0);
  // Index 3 is the first batch: the token exchange, the user query and the listing come before it.
  EXPECT_EQ(json::parse(h->Requests().at(3).body)["requests"][0]["url"], "/recyclebin/trash");
  EXPECT_EQ(h->Account().InBin(), (std::vector<std::string>{"a1", "a2", "a3"}));
  const std::string run = ReadLog(log).at(0)["run"];
  auto r = h->Run({"-restore", run, "-log", log.string(), "-batch", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto calls = h->Calls();
  // Three items at two a batch make two requests, a1 with a2 and then a3 alone, so the last two
  // calls are the whole restore.
  EXPECT_THAT(std::vector<std::string>(calls.end() - 2, calls.end()),
              ElementsAre("/v3/batch a1,a2", "/v3/batch a3"));
  EXPECT_EQ(json::parse(h->Requests().back().body)["requests"][0]["url"], "/recyclebin/restore");
  EXPECT_EQ(h->Account().FileIds("f"), (std::vector<std::string>{"a1", "a2", "a3"}));
}

TEST(Batch, EachMemberFaresAsItsAnswerSays) {
  // Two members go wrong in different ways: a2 is answered with 403, and the first reply that
  // should cover a4 leaves it out.
  auto h = harnessWithFolder(OldItems("a", 5), {{"fail", {{"/v3/batch a2", {403, "Forbidden"}}}},
                                                {"batch_omit", {{"a4", 1}}}});
  auto r = h->Run({"-batch", "2", "-retries", "1"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The 403 is final for a2 in spite of -retries 1, and a4 gets no warning because its second try
  // succeeds.
  EXPECT_EQ(r.err,
            "warning: could not delete \"a2.bin\" (\"a2\"): 403 Forbidden (Scripted: "
            "Scripted)\n");
  EXPECT_EQ(ReportNames(r.out), std::string(kSignIn) +
                                    "a1.bin\na2.bin\na3.bin\na4.bin\na5.bin\n"
                                    "Done!\n");
  // a4, left unanswered in the second batch, goes to the front of the next one and shares it with
  // a5. Five items therefore still take three batches, and a2 isn't sent again.
  EXPECT_THAT(h->Calls(), ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f",
                                      "/v3/batch a1,a2", "/v3/batch a3,a4", "/v3/batch a4,a5"));
  // The body is compared as text, which holds because the JSON library writes object keys in
  // sorted order. Each member's "id" is its file ID, the key by which answers can be matched to
  // items.
  EXPECT_EQ(h->Requests()[3].body,
            R"({"requests":[{"body":{"drive_id":"resource-drive","file_id":"a1"},)"
            R"("headers":{"Content-Type":"application/json"},"id":"a1","method":"POST",)"
            R"("url":"/file/delete"},{"body":{"drive_id":"resource-drive","file_id":"a2"},)"
            R"("headers":{"Content-Type":"application/json"},"id":"a2","method":"POST",)"
            R"("url":"/file/delete"}],"resource":"file"})");
  EXPECT_EQ(h->Account().FileIds("f"), std::vector<std::string>{"a2"});

  // One above the largest size the other tests use, 100; the value is refused while the flags are
  // parsed.
  auto refused = h->Run({"-batch", "101"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_THAT(refused.err, HasSubstr("invalid value \"101\" for flag -batch: parse error"));
}

TEST(Batch, ALostReplyIsSentAgainAndItsMembersFoundGoneAreDone) {
  auto h = harnessWithFolder(
      OldItems("a", 2),
      {{"faults", {{{"match", "/v3/batch"}, {"nth", 1}, {"kind", "cut_after"}}}}});
  const auto log = h->ConfigDir().parent_path() / "audit.jsonl";
  auto r = h->Run({"-batch", "100", "-retries", "2", "-trash", "-log", log.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, testing::StartsWith("retry: "));
  EXPECT_THAT(h->Calls(), ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f",
                                      "/v3/batch a1,a2", "/v3/batch a1,a2"));
  // Two batches named a1, yet it was moved once: the first took effect although its reply was
  // lost, and the second found the item gone.
  EXPECT_EQ(h->Account().TrashCount("a1"), 1);
  EXPECT_EQ(h->Account().InBin(), (std::vector<std::string>{"a1", "a2"}));
  std::vector<nlohmann::ordered_json> lines = ReadLog(log);
  auto deleted = WithEvent(lines, "deleted");
  ASSERT_EQ(deleted.size(), 2u);
  // An item found gone on the second try counts as done, and "gone_on_retry" keeps it apart in the
  // log from one whose removal was confirmed directly.
  for (const auto& line : deleted) {
    EXPECT_EQ(line["gone_on_retry"], true) << line.dump();
    EXPECT_EQ(line["recycle_bin"], true) << line.dump();
  }
  EXPECT_EQ(WithEvent(lines, "retry").at(0)["request"], "batch");
}

TEST(Batch, WithoutTheBatchAddressTheRunGoesOnOneItemPerRequest) {
  // The failure is set for the address as a whole, with no item ID behind it as in the 403 case
  // above, so the batch request itself fails and not one of its members.
  auto h = harnessWithFolder(OldItems("a", 3), {{"fail", {{"/v3/batch", {404, "Not Found"}}}}});
  const auto log = h->ConfigDir().parent_path() / "audit.jsonl";
  auto r = h->Run({"-batch", "10", "-log", log.string()});
  // All three items are deleted, but the warning alone is enough to make the status 1.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "warning: the service has no batch address (404 Not Found); going on one item per "
            "request\n");
  EXPECT_EQ(ReportNames(r.out), std::string(kSignIn) + "a1.bin\na2.bin\na3.bin\nDone!\n");
  // The batch address is tried once and then given up for the run; the three items it carried are
  // sent again singly, in the same order, so none is lost.
  EXPECT_THAT(h->Calls(), ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f",
                                      "/v3/batch a1,a2,a3", "/v3/file/delete a1",
                                      "/v3/file/delete a2", "/v3/file/delete a3"));
  EXPECT_TRUE(h->Account().FileIds("f").empty());
  const auto noBatch = WithEvent(ReadLog(log), "no_batch_address");
  ASSERT_EQ(noBatch.size(), 1u);
  EXPECT_EQ(noBatch[0]["error"], "404 Not Found");
}

}  // namespace
}  // namespace e2e
