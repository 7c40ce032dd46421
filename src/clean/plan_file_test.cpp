// The plan file read back as it was written, and the lines a reader must not take for a
// plan: a reviewed plan deletes exactly what it says, so a doubt is a refusal.
#include "clean/plan_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "clean/clean.h"
#include "support/memory_items.h"
#include "support/temp_dir.h"
#include "support/time_at.h"

namespace clean {
namespace {

using support::At;

// Gathers values that are easy to lose on the way to text and back: a time with a fraction and an
// offset, a name with quotes and non-ASCII bytes, a missing creation time, and a folder whose
// total is zero.
Plan samplePlan() {
  Plan plan;
  plan.head = {kPlanVersion, At("2026-12-15T03:30:00.5+01:00"), "cfg/", "drv", {}};
  PlannedFolder folder;
  folder.folder = "f";
  folder.days = 7;
  // Seven days before the plan was made, in step with `days`.
  folder.cutoff = At("2026-12-08T03:30:00.5+01:00");
  folder.keepNewest = 2;
  folder.deep = true;
  folder.protect = {"*.keep", "docs/*"};
  plan.head.folders.emplace_back(folder);
  PlannedItem file;
  file.driveId = "drv";
  file.fileId = "a";
  // A hex escape takes in every hex digit that follows it. Here an "s" and a space end the two
  // escapes; a letter from a to f in their place would become part of the byte.
  file.name = "r\xc3\xa9sum\xc3\xa9 \"final\".pdf";
  file.path = "x/" + file.name;
  file.type = "file";
  file.size = 10240;
  file.updatedAt = At("2024-03-05T09:07:03Z");  // and no creation time
  file.folder = "f";
  PlannedItem whole;
  whole.driveId = "drv";
  whole.fileId = "b";
  whole.name = "old";
  whole.path = "old/";
  whole.type = "folder";
  whole.size = whole.bytes = 0;  // an old empty folder
  // A count above 0 makes the reader compare size with bytes, which must also hold when both are
  // 0.
  whole.items = 1;
  whole.createdAt = whole.updatedAt = At("2024-01-01T00:00:00Z");
  whole.folder = "f";
  plan.items = {file, whole};
  return plan;
}

// Writes to the same path each time and replaces the old content, so one directory serves a whole
// table of cases.
std::string write(const support::TempDir& dir, const std::string& text) {
  const std::string path = dir.Path() + "/plan.jsonl";
  std::ofstream(path, std::ios::trunc) << text;
  return path;
}

TEST(PlanFile, ReadsBackWhatWasWritten) {
  support::TempDir dir;
  const Plan plan = samplePlan();
  // Plans already written keep being read: the head's keys stay as they were.
  const std::string text = PlanText(plan);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            R"({"drive_sweep_plan":1,"made":"2026-12-15T03:30:00.5+01:00","src":"cfg/",)"
            R"("drive_id":"drv","folders":[{"folder":"f","cutoff":"2026-12-08T03:30:00.5+01:00",)"
            R"("days":7,"keep_newest":2,"deep":true,"trash":false,"protect":"*.keep,docs/*"}]})");
  auto read = ReadPlan(write(dir, text));
  ASSERT_TRUE(read) << read.error().text;
  // Encoding the plan again and comparing the text covers all written fields at once; the checks
  // below name the ones most likely to go wrong.
  EXPECT_EQ(PlanText(*read), text);
  ASSERT_EQ(read->items.size(), 2u);
  EXPECT_FALSE(read->items[0].createdAt);
  EXPECT_EQ(read->items[0].name, plan.items[0].name);
  EXPECT_EQ(read->items[1].items, 1);
  const FolderSettings settings = SettingsOf(*read->head.folders[0]);
  EXPECT_EQ(settings.protect, (std::vector<std::string>{"*.keep", "docs/*"}));
  EXPECT_EQ(settings.cutoff, At("2026-12-08T03:30:00.5+01:00"));

  // Exactly seven days after the plan was made is still in time, and "./cfg" matches the "cfg/" it
  // was made for. A tenth of a second more is too late. The third call is well within the time, so
  // only the directory can refuse it.
  EXPECT_TRUE(CheckPlan(*read, "p", At("2026-12-22T03:30:00.5+01:00"), "./cfg"));
  EXPECT_FALSE(CheckPlan(*read, "p", At("2026-12-22T03:30:00.6+01:00"), "cfg"));
  EXPECT_FALSE(CheckPlan(*read, "p", At("2026-12-16T00:00:00Z"), "cfg2"));
}

// A -keep-going dry run whose every listing failed still writes a plan the reader takes:
// each folder is named with its settings, so that applying the plan lists it again.
TEST(PlanFile, AFolderWhoseListingFailedIsStillNamedAndThePlanReadsBack) {
  // With both listings failing, no item is ever judged, so whatever the plan names must come from
  // the start of each pass.
  support::MemoryItems items;
  items.failingListings = {"f", "g"};
  civil_time::Zone utc;
  const auto now = At("2026-12-15T12:00:00Z");
  PlanRecorder recorder;
  auto tally = clean::CleanFolders(items, {"f", "g"},
                                   {.folder = {.days = 3}, .dryRun = true, .keepGoing = true},
                                   {[&now] { return now; }, utc}, recorder);
  ASSERT_TRUE(tally);
  EXPECT_EQ(tally->leftAlone, 2);
  support::TempDir dir;
  auto read = ReadPlan(write(dir, PlanText(std::move(recorder).Take(now, "cfg", "drv"))));
  ASSERT_TRUE(read) << read.error().text;
  ASSERT_EQ(read->head.folders.size(), 2u);
  EXPECT_EQ(read->head.folders[1]->folder, "g");
  EXPECT_EQ(read->head.folders[1]->days, 3);
  // Three days before noon on the 15th, which shows that the cutoff is the one worked out for the
  // pass.
  EXPECT_EQ(read->head.folders[1]->cutoff->Rfc3339(0), "2026-12-12T12:00:00Z");
  EXPECT_TRUE(read->items.empty());
}

// The cases build on a valid head and a valid item line, so that each fails for the one reason it
// names.
TEST(PlanFile, RefusesWhatIsNotAWholePlanOfThisVersion) {
  const std::string text = PlanText(samplePlan());
  const std::string head = text.substr(0, text.find('\n') + 1);
  // The second line of the text, with its line feed. Without that last character, the same line
  // becomes the case that was cut short.
  const std::string item = text.substr(head.size(), text.find('\n', head.size()) + 1 - head.size());
  // "{}" and a lone item line give no plan version, while "[1]" does not fit the head at all, yet
  // all three get the same message. A blank line after the head is decoded like any other and
  // refused, not skipped.
  struct Case {
    std::string text;
    std::string error;  // after "plan PATH "
  } const cases[] = {
      {"", "is not a drive-sweep plan: it is empty"},
      {"{}\n", "is not a drive-sweep plan"},
      {"[1]\n", "is not a drive-sweep plan"},
      {item, "is not a drive-sweep plan"},
      {head + item + item, "is damaged: line 3: item \"a\" is planned twice"},
      {head + item.substr(0, item.size() - 1), "is damaged: line 2: it is cut short"},
      {head + "\n", "is damaged: line 2: unexpected end of JSON input"},
      {head + "{\"folder\":\"g\",\"drive_id\":\"d\",\"file_id\":\"x\"}\n",
       "is damaged: line 2: folder \"g\" is not in the plan's first line"},
      {head + "{\"folder\":\"f\",\"drive_id\":\"d\"}\n",
       "is damaged: line 2: an item without its IDs"},
      {head + "{\"folder\":\"f\",\"drive_id\":\"d\",\"file_id\":\"x\",\"size\":\"big\"}\n",
       "is damaged: line 2: cannot decode string into field \"size\" of type int64"},
      {"{\"drive_sweep_plan\":2}\n", "is of version 2, and this drive-sweep reads version 1"},
      {"{\"drive_sweep_plan\":1,\"made\":\"2026-12-15T03:30:00Z\",\"drive_id\":\"d\"}\n",
       "is damaged: line 1: it names no folder"},
      {"{\"drive_sweep_plan\":1,\"made\":\"2026-12-15T03:30:00Z\",\"drive_id\":\"d\","
       "\"folders\":[{\"folder\":\"f\",\"cutoff\":\"2026-12-08T03:30:00Z\",\"protect\":\"[a\"}]}\n",
       "is damaged: line 1: pattern \"[a\": no \"]\" closes its \"[\""},
  };
  support::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = write(dir, c.text);
    auto read = ReadPlan(path);
    ASSERT_FALSE(read) << c.error;
    // Searching backwards from position 0 can only match at the very start, so this tests a
    // prefix: the error must begin with the expected text but may go on after it.
    EXPECT_EQ(read.error().text.rfind("plan " + path + " " + c.error, 0), 0u) << read.error().text;
  }
  // A file that cannot be opened fails before any line is read, so its message begins with "cannot
  // read" and names no line.
  auto missing = ReadPlan(dir.Path() + "/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "cannot read plan " + dir.Path() + "/none: no such file or directory");
}

}  // namespace
}  // namespace clean
