// -restore's reader against what the audit log itself writes: only the moves to the bin of
// the one run asked for come back, whole, in order, whatever else the file holds.
#include "report/audit_log_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/audit_log.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/time_at.h"

namespace report {
namespace {

using support::At;

// The fixed time puts the same stamp on each line, and opening for append lets a second call add
// another run below the first. ASSERT cannot be used in a function that returns a value, so a
// failure gives null and callers must check for it.
std::unique_ptr<AuditLog> openLog(const std::string& path, const std::string& runId) {
  auto log = AuditLog::Open(
      path, [] { return At("2026-12-10T03:30:00+01:00"); }, std::make_shared<base::FakeClock>(),
      runId);
  EXPECT_TRUE(log) << log.error().text;
  return log ? std::move(*log) : nullptr;
}

// Of the fields compared later, updatedAt and path keep their defaults, so absent values are read
// back too. The creation time gives the round trip a half second and an offset to carry.
run::DueItem item(const std::string& fileId) {
  run::DueItem due;
  due.driveId = "d1";
  due.fileId = fileId;
  due.name = fileId + ".bin";
  due.type = "file";
  due.size = 7;
  due.createdAt = At("2024-03-05T09:07:03.5+08:00");
  return due;
}

// ItemDone has no argument for the bin, so the trash setting has to reach the log through
// FolderListed before the folder's deletions do.
run::FolderCounts listed(bool trash) {
  run::FolderCounts counts;
  counts.due = 3;
  counts.cutoff = At("2026-12-08T03:30:00Z");
  counts.settings.trash = trash;
  return counts;
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next writer opens it.
void append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

TEST(ReadMovedItems, ReadsBackTheMovesToTheBinThatTheAuditLogWrote) {
  support::TempDir dir;
  const std::string path = dir.PathOf("audit.jsonl");
  run::DueItem deep = item("p");
  deep.type = "folder";
  deep.path = "old/p/";
  deep.size = 900;
  // The record keeps this count in itemsHeld, which the reader does not copy back into the item,
  // so the checks below leave it out.
  deep.items = 4;
  {
    auto log = openLog(path, "r1");
    ASSERT_NE(log, nullptr);
    log->RunStarted({});
    // A folder deleted for good: nothing of it can come back.
    log->FolderListed("f0", listed(false));
    log->ItemDone("f0", item("gone"), run::ItemOutcome::kDeleted, {});
    // Its folder line says "recycle_bin" too, and a kept line shares an item's keys.
    log->FolderListed("f1", listed(true));
    run::Spared newest;
    newest.rank = 1;
    log->ItemSpared("f1", item("k"), newest);
    log->ItemDone("f1", item("a"), run::ItemOutcome::kDeleted, {});
    log->ItemDone("f1", item("refused"), run::ItemOutcome::kRefused, "403 Forbidden");
    // The log holds the task ID for the next ItemDone, so these two calls must stay together.
    log->ItemInBackground("f1", deep, "task-1");
    log->ItemDone("f1", deep, run::ItemOutcome::kDeleted, {});
    log->Retried({.request = "trash", .folder = "f1", .fileId = "b", .error = "503", .attempt = 1,
                  .of = 2});
    // An item found gone on a retry still counts as moved: b is expected below with abandoned
    // false.
    log->ItemDone("f1", item("b"), run::ItemOutcome::kGoneOnRetry, {});
    log->FolderNotListed("f2", base::Error{"404 Not Found"});
    // f1 was listed with trash on, so this is a move to the bin whose outcome is unknown, and c
    // comes back with abandoned set.
    log->ItemAbandoned("f1", item("c"), "no answer");
    run::RunStop stop;
    stop.exitStatus = 143;
    stop.signal = "SIGTERM";
    log->Stopped(stop);
  }
  // The line names r1 but breaks off inside the event's string, so it does not decode and is
  // passed over.
  append(path, R"({"time":"2026-12-10T03:31:00.000+01:00","run":"r1","event":"delet)");
  append(path, "\n");
  {
    auto other = openLog(path, "r2");
    ASSERT_NE(other, nullptr);
    other->FolderListed("f1", listed(true));
    other->ItemDone("f1", item("x"), run::ItemOutcome::kDeleted, {});
    // Undoing r1 writes lines that name its items and r1 itself.
    other->ItemRestored("f1", item("a"), "r1", {});
  }

  auto moved = ReadMovedItems(path, "r1");
  ASSERT_TRUE(moved) << moved.error().text;
  struct Expected {
    std::string fileId;
    bool abandoned;
  } const expected[] = {{"a", false}, {"p", false}, {"b", false}, {"c", true}};
  // Fatal on a mismatch, because the loop indexes expected by the position in moved.
  ASSERT_EQ(moved->size(), std::size(expected));
  for (size_t k = 0; k < moved->size(); ++k) {
    const MovedItem& got = (*moved)[k];
    SCOPED_TRACE(expected[k].fileId);
    const run::DueItem want = expected[k].fileId == "p" ? deep : item(expected[k].fileId);
    EXPECT_EQ(got.folder, "f1");
    EXPECT_EQ(got.abandoned, expected[k].abandoned);
    EXPECT_EQ(got.item.driveId, want.driveId);
    EXPECT_EQ(got.item.fileId, want.fileId);
    EXPECT_EQ(got.item.name, want.name);
    EXPECT_EQ(got.item.type, want.type);
    EXPECT_EQ(got.item.size, want.size);
    EXPECT_EQ(got.item.createdAt, want.createdAt);
    EXPECT_EQ(got.item.updatedAt, want.updatedAt);
    EXPECT_EQ(got.item.path, want.path);
  }
}

TEST(ReadMovedItems, SaysWhyThereIsNothingToPutBack) {
  support::TempDir dir;
  const std::string path = dir.PathOf("audit.jsonl");
  {
    auto log = openLog(path, "forgood");
    ASSERT_NE(log, nullptr);
    log->FolderListed("f", listed(false));
    log->ItemDone("f", item("a"), run::ItemOutcome::kDeleted, {});
    // With trash off the line has no "recycle_bin", so even an abandoned deletion gives nothing to
    // restore.
    log->ItemAbandoned("f", item("b"), "no answer");
  }
  {
    auto log = openLog(path, "trashing");
    ASSERT_NE(log, nullptr);
    // This line alone marks the run as found, so the error expected is that nothing was moved, not
    // that the run is missing.
    log->FolderListed("f", listed(true));
    log->ItemDone("f", item("r"), run::ItemOutcome::kRefused, "403 Forbidden");
  }
  struct Case {
    const char* name;
    std::string path;
    const char* runId;
    std::string error;
  } const cases[] = {
      {"no log", dir.PathOf("none.jsonl"), "forgood",
       "cannot read the audit log \"" + dir.PathOf("none.jsonl") +
           "\": no such file or directory"},
      {"a run the log does not hold", path, "elsewhere", "run \"elsewhere\" is not in " + path},
      {"a run that deleted for good", path, "forgood",
       "run \"forgood\" in " + path +
           " moved nothing to the recycle bin; items deleted for good cannot be restored"},
      {"a run whose moves were all refused", path, "trashing",
       "run \"trashing\" in " + path +
           " moved nothing to the recycle bin; items deleted for good cannot be restored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto moved = ReadMovedItems(c.path, c.runId);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().text, c.error);
  }
}

}  // namespace
}  // namespace report
