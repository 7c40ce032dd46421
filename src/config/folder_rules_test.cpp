/*
 * Pins down the rules file's grammar and its messages, mostly from text held in memory. Good lines
 * are checked through the settings they produce when laid over defaults and over other options, as
 * well as through the keys they mark as given. Bad lines are checked by their whole message, so a
 * change of wording or line number fails here. The last test uses a real directory for the missing
 * and unreadable cases.
 */
#include "config/folder_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace config {
namespace {

TEST(FolderRules, ReadsEachRuleWithOnlyTheKeysItGives) {
  auto rules = ParseFolderRules(
      "# folder   settings\n"
      "\n"
      "  \t\n"
      "f1 days=30 keep-newest=3\r\n"
      "\tf2\tdeep=yes  days=-1\n"
      "   # an indented comment\n"
      "f3 deep=no keep-newest=0 days=007 trash=yes\n"
      "f4 trash=no protect=*.keep,[Rr]EADME*,docs/*");
  ASSERT_TRUE(rules) << rules.error().text;
  // Each rule as its folder, its line, the settings it makes of the defaults, and the keys
  // it gives (a key given with the default's value must still win over an option).
  struct Expected {
    std::string folderId;
    int64_t line;
    std::string settings;
    // Listed in the table's order, not the line's: f3 writes deep first but is expected as "days
    // keep-newest deep trash".
    std::string given;
  };
  const Expected expected[] = {
      {"f1", 4, "days=30 keep-newest=3 deep=no trash=no protect=", "days keep-newest"},
      {"f2", 5, "days=-1 keep-newest=0 deep=yes trash=no protect=", "days deep"},
      {"f3", 7, "days=7 keep-newest=0 deep=no trash=yes protect=", "days keep-newest deep trash"},
      {"f4", 8, "days=2 keep-newest=0 deep=no trash=no protect=*.keep,[Rr]EADME*,docs/*",
       "trash protect"},
  };
  // Must stop the test on a mismatch, as the loop below indexes `expected` by the rule's position.
  ASSERT_EQ(rules->size(), std::size(expected));
  for (size_t k = 0; k < rules->size(); ++k) {
    const FolderRule& rule = (*rules)[k];
    SCOPED_TRACE(rule.folderId);
    EXPECT_EQ(rule.folderId, expected[k].folderId);
    EXPECT_EQ(rule.line, expected[k].line);
    // Laid over the defaults, a key the line leaves out shows its default: f4 gives no days and so
    // shows days=2.
    EXPECT_EQ(SettingsText(WithRule(FolderSettings{}, rule)), expected[k].settings);
    std::string given;
    ForEachSetting([&](const auto& setting, size_t index) {
      if (rule.given[index]) given += (given.empty() ? "" : " ") + std::string(setting.key);
    });
    EXPECT_EQ(given, expected[k].given);
  }
  // Over other options, a rule changes only the keys it gives.
  FolderSettings options;
  options.days = 9;
  options.keepNewest = 5;
  options.protect = {"a"};
  // f4 gives only trash and protect, so days=9 and keep-newest=5 survive. Its pattern list
  // replaces "a" rather than being added to it.
  EXPECT_EQ(SettingsText(WithRule(options, (*rules)[3])),
            "days=9 keep-newest=5 deep=no trash=no protect=*.keep,[Rr]EADME*,docs/*");
  // f3 writes keep-newest=0, the default, and it still replaces the option's 5. This is why a rule
  // records which keys were given instead of comparing values with the defaults.
  EXPECT_EQ(SettingsText(WithRule(options, (*rules)[2])),
            "days=7 keep-newest=0 deep=no trash=yes protect=a");
  EXPECT_EQ(ParseFolderRules("")->size(), 0u);
}

// Some rows sit right at a limit: 9223372036854775808 is one more than the largest int64_t, and of
// the two carriage returns in "days=1\r\r\n" only one belongs to the line ending, so the other
// stays in the value and spoils it. Keys are case-sensitive, as "Days" shows.
TEST(FolderRules, ABadLineNamesItselfAndWhy) {
  struct Case {
    std::string_view text;
    std::string_view error;
  } const cases[] = {
      {"f1\n", "folder_rules.txt:1: no KEY=VALUE after the folder ID"},
      {"# x\nf1 size=3\n", "folder_rules.txt:2: unknown key \"size\""},
      {"f1 Days=3", "folder_rules.txt:1: unknown key \"Days\""},
      {"f1 days=3 days=4", "folder_rules.txt:1: key \"days\" given twice"},
      {"f1 deep=yes deep=yes", "folder_rules.txt:1: key \"deep\" given twice"},
      {"f1 days", "folder_rules.txt:1: \"days\" is not KEY=VALUE"},
      {"f1 days=", "folder_rules.txt:1: invalid value \"\" for days"},
      {"f1 days=+3", "folder_rules.txt:1: invalid value \"+3\" for days"},
      {"f1 days=0x10", "folder_rules.txt:1: invalid value \"0x10\" for days"},
      {"f1 days=3d", "folder_rules.txt:1: invalid value \"3d\" for days"},
      {"f1 days=-", "folder_rules.txt:1: invalid value \"-\" for days"},
      {"f1 days=9223372036854775808",
       "folder_rules.txt:1: invalid value \"9223372036854775808\" for days"},
      {"f1 keep-newest=-1", "folder_rules.txt:1: invalid value \"-1\" for keep-newest"},
      {"f1 deep=true", "folder_rules.txt:1: invalid value \"true\" for deep"},
      {"f1 trash=1", "folder_rules.txt:1: invalid value \"1\" for trash"},
      {"f1 trash=no trash=yes", "folder_rules.txt:1: key \"trash\" given twice"},
      {"f1 days=1\nf2 days=2\nf1 deep=yes",
       "folder_rules.txt:3: folder \"f1\" already has a rule on line 1"},
      {"f1 days=1\r\r\n", "folder_rules.txt:1: invalid value \"1\\r\" for days"},
      {"f1 protect=",
       "folder_rules.txt:1: invalid value \"\" for protect: pattern \"\": it is empty"},
      {"f1 protect=a,[b",
       "folder_rules.txt:1: invalid value \"a,[b\" for protect: pattern \"[b\": no \"]\" closes "
       "its "
       "\"[\""},
      {"f1 protect=a protect=b", "folder_rules.txt:1: key \"protect\" given twice"},
  };
  for (const auto& c : cases) {
    auto rules = ParseFolderRules(c.text);
    // The error may be read only when parsing failed, so a text that is wrongly accepted must end
    // the test here.
    ASSERT_FALSE(rules) << c.text;
    EXPECT_EQ(rules.error().text, c.error);
  }
  // The extremes of a day count still read.
  EXPECT_EQ(ParseFolderRules("f days=-9223372036854775808")->front().values.days, INT64_MIN);
}

TEST(FolderRules, AMissingFileIsNoRulesAndAnUnreadableOneAnError) {
  support::TempDir dir;
  auto none = ReadFolderRules(dir.Path());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A directory in the file's place opens but cannot be read, and does so for root as well, where
  // cleared permission bits would not stop the read.
  ASSERT_EQ(mkdir((dir.Path() + "/folder_rules.txt").c_str(), 0700), 0);
  auto unreadable = ReadFolderRules(dir.Path());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text, "read " + dir.Path() + "/folder_rules.txt: is a directory");
}

}  // namespace
}  // namespace config
