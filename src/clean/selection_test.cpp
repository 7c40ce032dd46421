// What is due in one folder, from trees held in a map: no drive, no deletions, no cap.
#include "clean/selection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace clean {
namespace {

// An entry aged 2 is dated exactly at this moment and is not due, so the cutoff itself counts as
// fresh: in the first case below "c" with age 2 stays, while "a" with age 3 goes.
const civil_time::Time kCutoff = civil_time::Time::ParseRFC3339("2026-12-13T12:00:00Z").value();

// A file (or with `folder`, a folder) `ageDays` before 2026-12-15T12:00:00Z, so that an
// age over 2 is old against kCutoff.
drive::File entry(const std::string& id, int ageDays, bool folder = false, int64_t size = 10) {
  char text[32];
  // The age is taken off day 15, so 3 gives 2026-12-12 and 10 gives 2026-12-05, with the leading
  // zero that RFC 3339 wants. An age of 15 would give day 00, which is no date, so ages must stay
  // at 14 or below.
  std::snprintf(text, sizeof text, "2026-12-%02dT12:00:00Z", 15 - ageDays);
  drive::File file;
  file.DriveId = "drv";
  file.FileId = id;
  // The name starts out equal to the ID, so one short word serves as map key, path segment and
  // pattern target; named() sets the two apart.
  file.Name = id;
  file.Type = folder ? "folder" : "file";
  file.CreatedAt = civil_time::Time::ParseRFC3339(text).value();
  // With both times equal, an entry has one age whichever of the two is used.
  file.UpdatedAt = file.CreatedAt;
  // Folders weigh no bytes, so the size of a folder that is due as a whole is the sum of the files
  // below it.
  file.Size = folder ? 0 : size;
  return file;
}

// Needed where the name must differ from the ID: two files called "a.pdf" in different folders of
// one tree, or the marker file, which is known by its name.
drive::File named(drive::File file, std::string name) {
  file.Name = std::move(name);
  return file;
}

// Folders by ID, each one page.
using Tree = std::map<std::string, std::vector<drive::File>>;

// Keeps the reports in the order they arrive. The views are copied into strings, because their
// text need not outlive the call.
class NotEnteredRecorder : public Observer {
 public:
  void SubfolderNotEntered(std::string_view, std::string_view path,
                           std::string_view reason) override {
    lines.push_back(std::string(path) + ": " + std::string(reason));
  }
  std::vector<std::string> lines;
};

// The table fills the members by position, so their order here must match the order in the cases.
// The expected lists are compared whole, order included.
struct SelectionCase {
  const char* name;
  Tree tree;
  FolderSettings settings;
  // Each due item as "ID" (flat) or "PATH ITEMS BYTES" (-deep).
  std::vector<std::string> due;
  // "ID RANK" for -keep-newest, "PATH protected PATTERN" and "PATH marker" for the others.
  std::vector<std::string> spared;
  std::vector<std::string> notEntered;
  // Items on the pages of the folders entered, subfolders included. The first deep case gives 3 in
  // root, 2 in old, 1 in o2 and 2 in mixed, so 8.
  int64_t listed;
};

// A flat selection leaves the path empty, which picks the short form. In the deep form "old/ 4 10"
// is the folder with o1, o2 and o3, so 4 items, and 4 + 6 bytes.
std::string describe(const DueItem& item) {
  if (item.path.empty()) return item.fileId;
  return item.path + " " + std::to_string(Weight(item)) + " " + std::to_string(item.size);
}

TEST(SelectDue, JudgesFlatAndDeepTrees) {
  // A chain of 66 folders, each old and holding the next.
  Tree chain;
  // Root's page is level 1, so c64 is the last folder entered and c65 the one refused. The pages
  // of root and c1 to c64 hold one item apiece, which gives the 65 listed; c66 is not seen.
  // Nothing is due, because the unentered c65 keeps the folders above it.
  chain["root"] = {entry("c1", 5, true)};
  for (int level = 1; level <= 65; ++level) {
    chain["c" + std::to_string(level)] = {entry("c" + std::to_string(level + 1), 5, true)};
  }

  // Ranks for -keep-newest count protected and fresh items too: in the README case c.keep is the
  // newest and takes rank 1, so b is not spared; ranked without the protected items, b would come
  // first and stay. The ranking covers the configured folder alone, which is why k1 goes although
  // it is the newest in "kept". An item that is too fresh to be due is not reported as spared, so
  // c.keep, and the marker of age 1 in the configured folder, appear in neither list.
  const std::vector<SelectionCase> cases = {
      {"flat: old files and folders alike, in listing order, nothing entered",
       {{"root", {entry("a", 3), entry("b", 1), entry("sub", 9, true), entry("c", 2)}},
        {"sub", {entry("x", 1)}}},
       {.days = 2},
       {"a", "sub"},
       {},
       {},
       4},
      {"flat: -keep-newest spares the newest by the later time even when it is old",
       {{"root", {entry("a", 3), entry("b", 4), entry("c", 5)}}},
       {.days = 2, .keepNewest = 2},
       {"c"},
       {"a 1", "b 2"},
       {},
       3},
      {"deep: a wholly old subtree goes as one item; a fresh file keeps its folders",
       {{"root", {entry("old", 9, true), entry("mixed", 9, true), entry("f", 3, false, 7)}},
        {"old", {entry("o1", 5, false, 4), entry("o2", 5, true)}},
        {"o2", {entry("o3", 5, false, 6)}},
        {"mixed", {entry("fresh", 1), entry("stale", 4, false, 5)}}},
       {.days = 2, .deep = true},
       {"old/ 4 10", "mixed/stale 1 5", "f 1 7"},
       {},
       {},
       8},
      {"deep: a folder met twice is not entered, and the folders above it stay",
       {{"root", {entry("a", 9, true), entry("b", 9, true)}},
        {"a", {entry("loop", 9, true), entry("a1", 9)}},
        {"loop", {}},
        {"b", {entry("loop", 9, true)}}},
       {.days = 2, .deep = true},
       {"a/ 3 10"},
       {},
       {"b/loop: met before in this tree"},
       5},
      {"deep: the configured folder met again below itself is not entered either",
       {{"root", {entry("l", 9, true), entry("m", 9, true)}},
        {"l", {entry("root", 9, true), entry("l1", 9)}},
        {"m", {entry("l", 9, true)}}},
       {.days = 2, .deep = true},
       {"l/l1 1 10"},
       {},
       {"l/root: met before in this tree", "m/l: met before in this tree"},
       5},
      {"deep: more than 64 levels below is not entered",
       chain,
       {.days = 2, .deep = true},
       {},
       {},
       {"c1/c2/c3/c4/c5/c6/c7/c8/c9/c10/c11/c12/c13/c14/c15/c16/c17/c18/c19/c20/c21/c22/c23/"
        "c24/c25/c26/c27/c28/c29/c30/c31/c32/c33/c34/c35/c36/c37/c38/c39/c40/c41/c42/c43/c44/"
        "c45/c46/c47/c48/c49/c50/c51/c52/c53/c54/c55/c56/c57/c58/c59/c60/c61/c62/c63/c64/c65: "
        "more than 64 levels below it"},
       65},
      {"deep: -keep-newest spares a whole-old folder but what it holds still goes",
       {{"root", {entry("kept", 9, true), entry("gone", 10, true)}},
        {"kept", {entry("k1", 9)}},
        {"gone", {}}},
       {.days = 2, .keepNewest = 1, .deep = true},
       {"kept/k1 1 10", "gone/ 1 0"},
       {"kept 1"},
       {},
       3},
      {"flat: an old item a pattern names is spared, whatever its rank",
       {{"root", {entry("a.keep", 3), entry("README", 4), entry("b", 5), entry("c.keep", 1)}}},
       {.days = 2, .keepNewest = 1, .protect = {"*.keep", "README"}},
       {"b"},
       {"a.keep protected *.keep", "README protected README"},
       {},
       4},
      {"deep: one protected file keeps its two parent folders while their old siblings go",
       {{"root", {entry("top", 9, true), entry("sib", 9)}},
        {"top", {entry("mid", 9, true), entry("t1", 9), entry("gone", 9, true)}},
        {"mid", {entry("keep.pdf", 9), entry("m1", 9)}},
        {"gone", {}}},
       {.days = 2, .deep = true, .protect = {"keep.pdf"}},
       {"top/mid/m1 1 10", "top/t1 1 10", "top/gone/ 1 0", "sib 1 10"},
       {"top/mid/keep.pdf protected keep.pdf"},
       {},
       7},
      {"deep: a protected folder is not entered; a pattern with a / matches one level's path",
       {{"root", {entry("docs", 9, true), entry("x", 9, true)}},
        {"docs", {entry("d1", 9)}},
        {"x", {named(entry("xa", 9), "a.pdf"), entry("y", 9, true)}},
        {"y", {named(entry("ya", 9), "a.pdf")}}},
       {.days = 2, .deep = true, .protect = {"docs", "x/*.pdf"}},
       {"x/y/ 2 10"},
       {"docs protected docs", "x/a.pdf protected x/*.pdf"},
       {},
       5},
      {"deep: a folder holding the keep marker stays, listed but with nothing in it entered",
       {{"root", {entry("m", 9, true), entry("o", 9)}},
        {"m",
         {named(entry("marker", 9), ".drive-sweep-keep"), entry("m1", 9), entry("sub", 9, true)}},
        {"sub", {entry("s1", 9)}}},
       {.days = 2, .deep = true},
       {"o 1 10"},
       {"m/.drive-sweep-keep marker", "m/m1 marker", "m/sub marker", "m marker"},
       {},
       5},
      {"deep: the keep marker in the configured folder keeps all of it",
       {{"root",
         {entry("a", 9), named(entry("marker", 1), ".drive-sweep-keep"), entry("f", 9, true)}},
        {"f", {entry("f1", 9)}}},
       {.days = 2, .deep = true},
       {},
       {"a marker", "f marker"},
       {},
       3},
      {"flat: the keep marker means nothing without -deep",
       {{"root", {entry("a", 9), named(entry("marker", 9), ".drive-sweep-keep")}}},
       {.days = 2},
       {"a", "marker"},
       {},
       {},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotEnteredRecorder recorder;
    const SelectionContext context{
        [&c](const std::string& folderId, const drive::PageVisitor& onPage) -> drive::Status {
          std::vector<std::optional<drive::File>> page;
          const auto it = c.tree.find(folderId);
          // An ID that is not in the tree lists as an empty folder instead of failing.
          if (it != c.tree.end()) page.assign(it->second.begin(), it->second.end());
          const auto size = static_cast<int64_t>(page.size());
          onPage(page, 1, size);
          return {};
        },
        recorder, nullptr};
    auto selected = SelectDue("root", c.settings, kCutoff, context);
    // The lines below read the value, so a failure has to end the test here; the remaining cases
    // are then not run.
    ASSERT_TRUE(selected.has_value()) << selected.error().error.text;
    std::vector<std::string> due;
    for (const auto& item : selected->due) due.push_back(describe(item));
    std::vector<std::string> spared;
    for (const auto& [item, why] : selected->spared) {
      // The reference binds to one of two strings inside the item, so nothing is copied. A newest
      // item is shown by its ID even in a deep run, as in "kept 1".
      const std::string& shown = item.path.empty() ? item.fileId : item.path;
      switch (why.reason) {
        case Spared::Reason::kNewest:
          spared.push_back(item.fileId + " " + std::to_string(why.rank));
          break;
        case Spared::Reason::kProtected:
          spared.push_back(shown + " protected " + why.pattern);
          break;
        case Spared::Reason::kMarker:
          spared.push_back(shown + " marker");
          break;
      }
    }
    EXPECT_EQ(due, c.due);
    EXPECT_EQ(spared, c.spared);
    EXPECT_EQ(recorder.lines, c.notEntered);
    EXPECT_EQ(selected->listed, c.listed);
  }
}

TEST(SelectDue, ASubfolderThatCannotBeListedNamesItsPathAndAStopEndsTheTree) {
  NotEnteredRecorder recorder;
  bool stop = false;
  // Root leads to sub and sub to bad, which fails, so the first run goes two levels down before it
  // ends. The error names the configured folder as its folder and carries the path of the failing
  // one in its text.
  const SelectionContext context{
      [&](const std::string& folderId, const drive::PageVisitor& onPage) -> drive::Status {
        if (folderId == "bad") return std::unexpected(drive::Failure{.error = {"404 Not Found"}});
        std::vector<std::optional<drive::File>> page;
        if (folderId == "root") page = {entry("sub", 9, true)};
        if (folderId == "sub") page = {entry("bad", 9, true)};
        // Raised while root is listed and lowered again by sub; bad returns before this line. The
        // first run therefore leaves it false, and the second starts without a stop.
        stop = folderId == "root";
        onPage(page, 1, static_cast<int64_t>(page.size()));
        return {};
      },
      recorder, nullptr};
  auto failed = SelectDue("root", {.days = 2, .deep = true}, kCutoff, context);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().folder, "root");
  EXPECT_EQ(failed.error().error.text, "subfolder \"sub/bad\": 404 Not Found");
  EXPECT_FALSE(failed.error().stopping);

  SelectionContext stopping = context;
  // The stop shows up once root has been listed. If it were missed and sub were listed, the flag
  // would drop and the 404 would end the run, with stopping false.
  stopping.stopping = [&stop] { return stop; };
  auto stopped = SelectDue("root", {.days = 2, .deep = true}, kCutoff, stopping);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(stopped.error().stopping);
}

}  // namespace
}  // namespace clean
