// A folder's settings as the console and the audit log show them, both from the one
// description of the settings (config/folder_settings.h): every setting, in its format's
// words, and the log's keys as they have always been.
#include "report/audit_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/folder_settings.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/time_at.h"

namespace report {
namespace {

using support::At;

TEST(FolderSettingsShown, OnTheConsoleAndOnTheAuditLogsFolderLine) {
  struct Case {
    const char* name;
    config::FolderSettings settings;
    const char* text;  // -check's and -verbose's
    const char* line;  // the audit log's, after its head
  } const cases[] = {
      {"the defaults, an empty pattern list written as nothing",
       {},
       "days=2 keep-newest=0 deep=no trash=no protect=",
       R"("folder":"f","listed":4,"due":1,"due_bytes":5,"cutoff":"2026-12-08T03:30:00.000Z",)"
       R"("days":2,"keep_newest":0,"deep":false,"protect":""})"},
      {"every setting given",
       {.days = 30, .keepNewest = 3, .deep = true, .trash = true, .protect = {"*.keep", "docs/*"}},
       "days=30 keep-newest=3 deep=yes trash=yes protect=*.keep,docs/*",
       R"("folder":"f","listed":4,"due":1,"due_bytes":5,"cutoff":"2026-12-08T03:30:00.000Z",)"
       R"("days":30,"keep_newest":3,"deep":true,"recycle_bin":true,"protect":"*.keep,docs/*"})"},
      {"a cutoff ahead",
       {.days = -1, .protect = {"a"}},
       "days=-1 keep-newest=0 deep=no trash=no protect=a",
       R"("folder":"f","listed":4,"due":1,"due_bytes":5,"cutoff":"2026-12-08T03:30:00.000Z",)"
       R"("days":-1,"keep_newest":0,"deep":false,"protect":"a"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config::SettingsText(c.settings), c.text);

    support::TempDir dir;
    const std::string path = dir.PathOf("audit.jsonl");
    auto log = AuditLog::Open(
        path, [] { return At("2026-12-10T03:30:00Z"); }, std::make_shared<base::FakeClock>(), "r");
    ASSERT_TRUE(log) << log.error().text;
    (*log)->FolderListed("f", {.listed = 4,
                               .due = 1,
                               .dueBytes = 5,
                               .cutoff = At("2026-12-08T03:30:00Z"),
                               .settings = c.settings});
    EXPECT_EQ(dir.Read("audit.jsonl"),
              std::string(R"({"time":"2026-12-10T03:30:00.000Z","run":"r","event":"folder",)") +
                  c.line + "\n");
  }
}

}  // namespace
}  // namespace report
