// Retention that never deletes what is still wanted, end to end: -deep over a real tree,
// -keep-newest, and folder_rules.txt. (Stray arguments are refused in rails_test.cpp.)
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
using ::testing::StartsWith;


// One fresh file three levels down keeps the folders that lead to it; a wholly old
// subtree costs its listings and one deletion.
TEST(Retention, DeepDeletesOnlyWhatIsOldAndAWhollyOldFolderInOneRequest) {
  Harness h(SampleAccount({{"f", {NamedFolder("keep", 30), NamedFolder("gone", 30), NamedFile("loose", 30, 5)}},
                           {"keep", {NamedFile("k-old", 30, 2), NamedFolder("mid", 30)}},
                           {"mid", {NamedFolder("low", 30)}},
                           {"low", {NamedFile("fresh", 0), NamedFile("stale", 30, 3)}},
                           {"gone", {NamedFile("g1", 30, 4), NamedFolder("empty", 30)}},
                           {"empty", json::array()}}),
            kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  auto r = h.Run({"-days", "7", "-deep", "-log", (h.ConfigDir() / "audit.jsonl").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\t              2\tkeep/k-old\n"));
  EXPECT_THAT(r.out, HasSubstr("\t              3\tkeep/mid/low/stale\n"));
  EXPECT_THAT(r.out, HasSubstr("\t              4\tgone/\n"));
  EXPECT_THAT(r.out, HasSubstr("\t              5\tloose\nDone!\n"));
  EXPECT_THAT(h.Calls(), ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f",
                                     "/adrive/v2/file/list keep", "/adrive/v2/file/list mid",
                                     "/adrive/v2/file/list low", "/adrive/v2/file/list gone",
                                     "/adrive/v2/file/list empty", "/v3/file/delete k-old",
                                     "/v3/file/delete stale", "/v3/file/delete gone",
                                     "/v3/file/delete loose"));

  const auto lines = ReadLog(h.ConfigDir() / "audit.jsonl");
  const auto folderLine = WithEvent(lines, "folder").at(0);
  EXPECT_EQ(folderLine["listed"], 10);
  EXPECT_EQ(folderLine["due"], 4);
  EXPECT_EQ(folderLine["days"], 7);
  EXPECT_EQ(folderLine["keep_newest"], 0);
  EXPECT_EQ(folderLine["deep"], true);
  EXPECT_TRUE(folderLine["cutoff"].is_string());
  const auto deleted = WithEvent(lines, "deleted");
  ASSERT_EQ(deleted.size(), 4u);
  EXPECT_EQ(deleted[1]["path"], "keep/mid/low/stale");
  EXPECT_FALSE(deleted[1].contains("items"));
  EXPECT_EQ(deleted[2]["path"], "gone/");
  EXPECT_EQ(deleted[2]["items"], 3);
  EXPECT_EQ(deleted[2]["bytes"], 4);
}

TEST(Retention, ABadRulesFileStopsTheRunBeforeAnyRequest) {
  struct Case {
    std::string text;
    std::string error;
  } const cases[] = {
      {"f days=1 colour=red\n", "folder_rules.txt:1: unknown key \"colour\""},
      {"# rules\nf days=1 days=2\n", "folder_rules.txt:2: key \"days\" given twice"},
      {"f keep-newest=-1\n", "folder_rules.txt:1: invalid value \"-1\" for keep-newest"},
      {"f deep=maybe\n", "folder_rules.txt:1: invalid value \"maybe\" for deep"},
      {"f\n", "folder_rules.txt:1: no KEY=VALUE after the folder ID"},
      {"f days=1\nf deep=yes\n", "folder_rules.txt:2: folder \"f\" already has a rule on line 1"},
      // A rule that matches nothing was meant for a folder the run would otherwise clean
      // by the command line's values.
      {"f, days=30 keep-newest=2\n",
       "folder_rules.txt:1: folder \"f,\" is not in temp_transfer_folder_id.txt"},
  };
  for (const auto& c : cases) {
    Harness h(SampleAccount({{"f", {NamedFile("old", 9)}}}), kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    h.WriteConfig("folder_rules.txt", c.text);
    auto r = h.Run({});
    EXPECT_EQ(r.exitCode, 2) << c.error;
    EXPECT_THAT(r.err, StartsWith("panic: " + c.error + "\n")) << r.err;
    EXPECT_TRUE(h.Requests().empty()) << c.error;
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken);
  }
}

// A rule's keys win for its folder only; the key it leaves out, and every other folder,
// take the command line's.
TEST(Retention, ARuleOverridesTheCommandLineForItsFolderAlone) {
  Harness h(SampleAccount({{"f1", {NamedFile("a1", 5), NamedFile("a2", 20), NamedFile("a3", 40)}},
                           {"f2", {NamedFile("b1", 5), NamedFile("b2", 20), NamedFile("b3", 40)}}}),
            kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1\nf2");
  h.WriteConfig("folder_rules.txt", "f1 days=30\n");
  auto r =
      h.Run({"-days", "2", "-keep-newest", "1", "-log", (h.ConfigDir() / "audit.jsonl").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // f1: only a3 is older than 30 days. f2: 2 days, and the newest (b1) kept.
  EXPECT_THAT(h.Calls(), ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list f1",
                                     "/v3/file/delete a3", "/adrive/v2/file/list f2",
                                     "/v3/file/delete b2", "/v3/file/delete b3"));
  const auto lines = ReadLog(h.ConfigDir() / "audit.jsonl");
  const auto folders = WithEvent(lines, "folder");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0]["days"], 30);
  EXPECT_EQ(folders[0]["keep_newest"], 1);
  EXPECT_EQ(folders[1]["days"], 2);
  const auto kept = WithEvent(lines, "kept");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["folder"], "f2");
  EXPECT_EQ(kept[0]["file_id"], "b1");
  EXPECT_EQ(kept[0]["rank"], 1);
}

}  // namespace
}  // namespace e2e
