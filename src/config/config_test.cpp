/*
 * Checks how the configuration directory is read, from the splitting of the folder list up to a
 * whole Config. Apart from the splitting test, each test writes small files into a temporary
 * directory and compares what the readers make of them.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace config {
namespace {

// Two separators make three pieces, so ",\n" gives three empty IDs, and the carriage return of
// "a\r\nb" stays with the first.
TEST(SplitFolderList, CommasAndLineBreaksSeparateAndNothingIsTrimmed) {
  struct Case {
    const char* text;
    std::vector<std::string> folders;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b\nc", {"a", "b", "c"}},
      {"a,,b", {"a", "", "b"}},
      {"a\r\nb", {"a\r", "b"}},
      {" a , b", {" a ", " b"}},
      {",\n", {"", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFolderList(c.text), c.folders) << c.text;
}

TEST(ReadServiceAddresses, DefaultOrComeFromTheirFiles) {
  support::TempDir dir;
  auto defaults = ReadServiceAddresses(dir.Path());
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->apiBase, "https://api.aliyundrive.com");
  EXPECT_EQ(defaults->userBase, "https://user.aliyundrive.com");

  // Trimming comes first, which leaves the slash at the end where it can be dropped.
  dir.Write("api_base.txt", " https://127.0.0.1:8443/\n");
  dir.Write("user_base.txt", "\n");
  auto set = ReadServiceAddresses(dir.Path());
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->apiBase, "https://127.0.0.1:8443");
  EXPECT_EQ(set->userBase, "https://user.aliyundrive.com");

  for (const char* bad : {"http://127.0.0.1:8080", "https://", "ftp://x"}) {
    dir.Write("user_base.txt", bad);
    auto refused = ReadServiceAddresses(dir.Path());
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_NE(refused.error().text.find("user_base.txt"), std::string::npos) << bad;
  }
}

TEST(Read, TheTokenIsRequiredAndTrimmed) {
  support::TempDir dir;
  auto missing = Read(dir.Path());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text, "stat " + dir.Path() + "/mytoken.txt: no such file or directory");

  dir.Write("mytoken.txt", "\n  old-token \n");
  auto config = Read(dir.Path());
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->refreshToken, "old-token");
  EXPECT_EQ(config->tokenPath, dir.Path() + "/mytoken.txt");
  // No folder list: one pass over the empty folder ID.
  EXPECT_EQ(config->folderIds, std::vector<std::string>{""});
}

// The comparison comes after trimming and covers the whole value, so " b " matches while "backup"
// does not.
TEST(Read, OnlyAnExactBChoosesTheDefaultDrive) {
  struct Case {
    const char* driveChoice;  // nullptr: no file
    bool useDefault;
  } cases[] = {{nullptr, false}, {"b\n", true}, {" b ", true}, {"B", false}, {"backup", false}};
  for (const auto& c : cases) {
    // A fresh directory for each case keeps an earlier drive choice from lingering.
    support::TempDir dir;
    dir.Write("mytoken.txt", "t");
    if (c.driveChoice) dir.Write("folder_type.txt", c.driveChoice);
    auto config = Read(dir.Path());
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->useDefaultDrive, c.useDefault) << (c.driveChoice ? c.driveChoice : "none");
  }
}

TEST(Read, TheFolderListIsSplitAsWritten) {
  support::TempDir dir;
  dir.Write("mytoken.txt", "t");
  // The last line break is trimmed before the split, so no empty fourth ID follows.
  dir.Write("temp_transfer_folder_id.txt", "f1,f2\nf3\n");
  auto config = Read(dir.Path());
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->folderIds, (std::vector<std::string>{"f1", "f2", "f3"}));
}

}  // namespace
}  // namespace config
