// Reviewing before deleting, end to end: a plan written by one run and applied by a later
// one after the drive changed, the plans a run refuses, and items protected by name or
// by the keep marker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::vector<json> planLines(const std::filesystem::path& path) {
  std::vector<json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

void writePlan(const std::filesystem::path& path, const std::vector<json>& lines) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& line : lines) out << line.dump() << "\n";
}

// Between the plan and its application one planned item changed, one was deleted
// elsewhere, a folder planned whole got a fresh item, and a new old item appeared: only
// the untouched planned item goes.
TEST(Plan, OnlyWhatIsStillAsPlannedIsDeleted) {
  Harness h(SampleAccount({{"f",
                            {NamedFile("a", 9), NamedFile("b", 9), NamedFile("c", 9),
                             NamedFolder("X", 9), NamedFile("fresh", 0)}},
                           {"X", {NamedFile("x1", 9)}}}),
            kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  const auto plan = h.ConfigDir() / "plan.jsonl";
  auto made = h.Run({"-days", "7", "-deep", "-plan", plan.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_THAT(ReportNames(made.out), HasSubstr("a\nb\nc\nX/\nDone!\n"));
  EXPECT_THAT(made.err, HasSubstr("dry run: a real run would have deleted 5 items (4 bytes); "
                                  "nothing was deleted\nplan: 5 items (4 bytes) written to " +
                                  plan.string() + "\n"));
  EXPECT_THAT(Deletions(h), IsEmpty());
  struct stat info {};
  ASSERT_EQ(::stat(plan.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto lines = planLines(plan);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["drive_sweep_plan"], 1);
  EXPECT_EQ(lines[0]["src"], h.ConfigDir().string());
  EXPECT_EQ(lines[0]["drive_id"], kDrive);
  EXPECT_EQ(lines[0]["folders"][0]["folder"], "f");
  EXPECT_EQ(lines[0]["folders"][0]["days"], 7);
  EXPECT_EQ(lines[0]["folders"][0]["deep"], true);
  EXPECT_EQ(lines[0]["folders"][0]["trash"], false);
  EXPECT_EQ(lines[1]["file_id"], "a");
  EXPECT_EQ(lines[4]["path"], "X/");
  EXPECT_EQ(lines[4]["items"], 2);
  EXPECT_EQ(lines[4]["bytes"], 1);

  h.Account().EditFolder("f", [](std::vector<json>& items) {
    json added = items[0];  // as old as "a"
    added["file_id"] = added["name"] = "e";
    items[1]["size"] = 2;            // "b" changed
    items.erase(items.begin() + 2);  // "c" deleted elsewhere
    items.push_back(added);
  });
  h.Account().EditFolder("X", [](std::vector<json>& items) {
    json fresh = items[0];
    fresh["file_id"] = fresh["name"] = "x2";
    fresh["created_at"] = fresh["updated_at"] = "2999-01-01T00:00:00Z";
    items.push_back(fresh);
  });
  // A rule written since the plan changes nothing the plan fixed.
  h.WriteConfig("folder_rules.txt", "f days=1\n");
  const auto log = h.ConfigDir() / "audit.jsonl";
  auto applied = h.Run({"-apply", plan.string(), "-log", log.string()});
  EXPECT_EQ(applied.exitCode, 1) << applied.err;
  EXPECT_THAT(Deletions(h), ElementsAre("a"));
  EXPECT_THAT(ReportNames(applied.out), HasSubstr("Get Files...\na\nDone!\n"));
  EXPECT_THAT(applied.err, HasSubstr("warning: 3 planned items were left alone: 1 gone, 1 "
                                     "changed, 1 no longer due\n"));
  EXPECT_THAT(applied.err, HasSubstr("plan " + plan.string() +
                                     ": 3 of 4 items left alone; 2 items due now are not in the "
                                     "plan and not deleted\n"));
  const auto audit = ReadLog(log);
  const auto skipped = WithEvent(audit, "skipped");
  ASSERT_EQ(skipped.size(), 3u);
  EXPECT_EQ(skipped[0]["file_id"], "b");
  EXPECT_EQ(skipped[0]["reason"], "changed");
  EXPECT_EQ(skipped[1]["file_id"], "c");
  EXPECT_EQ(skipped[1]["reason"], "gone");
  EXPECT_EQ(skipped[2]["file_id"], "X");
  EXPECT_EQ(skipped[2]["reason"], "no longer due");
  const auto folders = WithEvent(audit, "folder");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0]["days"], 7);  // the plan's, not the rule's
  EXPECT_EQ(folders[0]["cutoff"].get<std::string>().substr(0, 19),
            lines[0]["folders"][0]["cutoff"].get<std::string>().substr(0, 19));
  const auto end = WithEvent(audit, "end").at(0);
  EXPECT_EQ(end["skipped"], 3);
  EXPECT_EQ(end["unplanned"], 2);
}

// The cap leaves a planned folder alone: each of its planned items is skipped, said and
// recorded as such, and counted among those left alone.
TEST(Plan, AFolderTheCapLeavesAloneSkipsItsPlannedItems) {
  Harness h(SampleAccount({{"f", OldItems("a", 3)}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  const auto plan = h.ConfigDir() / "plan.jsonl";
  ASSERT_EQ(h.Run({"-plan", plan.string()}).exitCode, 0);
  const auto log = h.ConfigDir() / "audit.jsonl";
  auto applied = h.Run({"-apply", plan.string(), "-max-delete", "2", "-log", log.string()});
  EXPECT_EQ(applied.exitCode, 1) << applied.err;
  EXPECT_THAT(Deletions(h), IsEmpty());
  EXPECT_THAT(applied.err, HasSubstr("warning: 3 planned items were left alone: 3 over the cap\n"));
  EXPECT_THAT(applied.err, HasSubstr("plan " + plan.string() +
                                     ": 3 of 3 items left alone; 0 items due now are not in the "
                                     "plan and not deleted\n"));
  const auto audit = ReadLog(log);
  const auto skipped = WithEvent(audit, "skipped");
  ASSERT_EQ(skipped.size(), 3u);
  for (const auto& line : skipped) EXPECT_EQ(line["reason"], "over the cap") << line.dump();
  EXPECT_EQ(WithEvent(audit, "end").at(0)["skipped"], 3);
}

// A -keep-going plan whose every listing failed names its folders all the same, and the
// tool applies what it wrote: the folder is listed again and nothing unreviewed goes.
TEST(Plan, APlanWhoseListingsAllFailedIsApplied) {
  auto account = SampleAccount({{"f", OldItems("a", 2)}});
  account["faults"] = {
      {{"match", "/adrive/v2/file/list f"}, {"nth", 1}, {"kind", "status"}, {"status", 404}}};
  Harness h(account, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  const auto plan = h.ConfigDir() / "plan.jsonl";
  auto made = h.Run({"-keep-going", "-plan", plan.string()});
  EXPECT_EQ(made.exitCode, 1) << made.err;
  EXPECT_THAT(made.err, HasSubstr("plan: 0 items (0 bytes) written to " + plan.string() + "\n"));
  auto applied = h.Run({"-apply", plan.string()});
  EXPECT_EQ(applied.exitCode, 0) << applied.err;
  EXPECT_EQ(applied.err, "plan " + plan.string() +
                             ": 0 of 0 items left alone; 2 items due now are not in the plan and "
                             "not deleted\n");
  EXPECT_THAT(Deletions(h), IsEmpty());
  EXPECT_EQ(h.Calls().back(), "/adrive/v2/file/list f");
}

// A plan that cannot be applied is refused before anything is deleted; all but one are
// refused before the token is spent.
TEST(Plan, APlanThatCannotBeAppliedIsRefused) {
  struct Case {
    std::string name;
    std::function<void(std::vector<json>&)> spoil;
    std::string error;
    bool signsIn = false;
  } const cases[] = {
      {"damaged", [](std::vector<json>& l) { l[1] = "not an item"; }, "is damaged: line 2: "},
      {"unknown folder", [](std::vector<json>& l) { l[1]["folder"] = "g"; },
       "is damaged: line 2: folder \"g\" is not in the plan's first line"},
      {"not a plan", [](std::vector<json>& l) { l[0].erase("drive_sweep_plan"); },
       "is not a drive-sweep plan"},
      {"another version", [](std::vector<json>& l) { l[0]["drive_sweep_plan"] = 2; },
       "is of version 2, and this drive-sweep reads version 1"},
      {"stale", [](std::vector<json>& l) { l[0]["made"] = "2020-01-02T03:04:05Z"; },
       "was made on 2020-01-02T03:04:05Z, more than 7 days ago; make a new one"},
      {"another directory", [](std::vector<json>& l) { l[0]["src"] = "/elsewhere"; },
       "was made for the configuration directory \"/elsewhere\", not "},
      {"another drive", [](std::vector<json>& l) { l[0]["drive_id"] = "default-drive"; },
       "was made for drive \"default-drive\", but this run signed in to drive "
       "\"resource-drive\"; nothing was deleted",
       true},
  };
  for (const auto& c : cases) {
    Harness h(SampleAccount({{"f", {NamedFile("a", 9)}}}), kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    const auto plan = h.ConfigDir() / "plan.jsonl";
    ASSERT_EQ(h.Run({"-plan", plan.string()}).exitCode, 0) << c.name;
    const size_t before = h.Requests().size();
    const auto token = h.ReadConfig("mytoken.txt");
    auto lines = planLines(plan);
    c.spoil(lines);
    writePlan(plan, lines);
    auto r = h.Run({"-apply", plan.string()});
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_THAT(r.err, StartsWith("panic: plan " + plan.string() + " " + c.error)) << r.err;
    EXPECT_THAT(Deletions(h), IsEmpty()) << c.name;
    if (c.signsIn) {
      const auto calls = h.Calls();
      EXPECT_THAT(std::vector(calls.begin() + static_cast<long>(before), calls.end()),
                  ElementsAre("/v2/account/token", "/v2/user/get"))
          << c.name;
    } else {
      EXPECT_EQ(h.Requests().size(), before) << c.name;
      EXPECT_EQ(h.ReadConfig("mytoken.txt"), token) << c.name;
    }
  }
  // A plan cut short, as by a full disk, is damaged too.
  Harness h(SampleAccount({{"f", {NamedFile("a", 9)}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  const auto plan = h.ConfigDir() / "plan.jsonl";
  ASSERT_EQ(h.Run({"-plan", plan.string()}).exitCode, 0);
  std::string text = ReadFileText(plan);
  text.pop_back();
  std::ofstream(plan, std::ios::trunc) << text;
  auto r = h.Run({"-apply", plan.string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(
      r.err, StartsWith("panic: plan " + plan.string() + " is damaged: line 2: it is cut short\n"));
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), h.Account().RefreshToken());
}

// One protected file keeps its two parent folders while their old siblings go; a folder
// holding the keep marker is listed but nothing below it is entered; a rule's protect=
// replaces -protect for its folder.
TEST(Protect, ProtectedItemsAndMarkedFoldersStayAndSayWhy) {
  Harness h(
      SampleAccount(
          {{"f", {NamedFolder("top", 30), NamedFolder("mk", 30), NamedFile("sib", 30)}},
           {"top", {NamedFolder("mid", 30), NamedFile("t1", 30)}},
           {"mid", {NamedFile("keep.pdf", 30), NamedFile("m1", 30)}},
           {"mk", {Item("marker").Name(".drive-sweep-keep").AgeDays(30), NamedFolder("sub", 30)}},
           {"sub", {NamedFile("s1", 30)}},
           {"g", {Item("k2").Name("keep.pdf").AgeDays(30), NamedFile("a.tmp", 30)}}}),
      kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f,g");
  h.WriteConfig("folder_rules.txt", "g protect=*.tmp\n");
  const auto log = h.ConfigDir() / "audit.jsonl";
  auto r = h.Run({"-days", "7", "-deep", "-protect", "keep.pdf", "-log", log.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(h.Calls(),
              ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f",
                          "/adrive/v2/file/list top", "/adrive/v2/file/list mid",
                          "/adrive/v2/file/list mk", "/v3/file/delete m1", "/v3/file/delete t1",
                          "/v3/file/delete sib", "/adrive/v2/file/list g", "/v3/file/delete k2"));
  const auto audit = ReadLog(log);
  const auto folders = WithEvent(audit, "folder");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0]["protect"], "keep.pdf");
  EXPECT_EQ(folders[1]["protect"], "*.tmp");
  const auto kept = WithEvent(audit, "kept");
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept[0]["path"], "top/mid/keep.pdf");
  EXPECT_EQ(kept[0]["reason"], "protected");
  EXPECT_EQ(kept[0]["pattern"], "keep.pdf");
  EXPECT_FALSE(kept[0].contains("rank"));
  EXPECT_EQ(kept[1]["path"], "mk/.drive-sweep-keep");
  EXPECT_EQ(kept[1]["reason"], "marker");
  EXPECT_EQ(kept[2]["path"], "mk/sub");
  EXPECT_EQ(kept[3]["path"], "mk");
  EXPECT_EQ(kept[4]["name"], "a.tmp");
  EXPECT_EQ(kept[4]["pattern"], "*.tmp");
}

}  // namespace
}  // namespace e2e
