/*
 * Checks value-file reading against real files in a temporary directory, and path cleaning on
 * plain strings. The file tests put a file, directory or link below the fixture's directory, read
 * it back by path, and compare the value or the exact error text. The path tests touch no files,
 * since joining and cleaning are purely lexical.
 */
#include "config/file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir_test.h"

namespace config {
namespace {

namespace fs = std::filesystem;

using ReadValueFileTest = support::TempDirTest;

// The lone bytes \x85 and \xa0 are also the last bytes of the encodings of U+0085 and U+00A0, so a
// trim that looked at single bytes rather than whole UTF-8 sequences would wrongly remove them.
TEST_F(ReadValueFileTest, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string name, content, want;
  } const cases[] = {
      {"ascii", " \t\r\n\v\ftoken\r\n", "token"},
      {"empty", "", ""},
      {"only white space", " \n\xe3\x80\x80\t", ""},
      {"non-ASCII white space",
       "\xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a tok "
       "\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80",
       "tok"},
      {"BOM stays", "\xef\xbb\xbftoken\n", "\xef\xbb\xbftoken"},
      {"zero-width space is not white space", "\xe2\x80\x8bid\xe2\x80\x8b",
       "\xe2\x80\x8bid\xe2\x80\x8b"},
      {"inner line breaks stay", "\nid1\nid2\r\n id3 \n", "id1\nid2\r\n id3"},
      {"lone continuation byte is not white space", "\xa0x\x85", "\xa0x\x85"},
      {"truncated sequence stays", "x\xe2\x80", "x\xe2\x80"},
  };
  for (const auto& c : cases) {
    write("value.txt", c.content);
    auto value = ReadValueFile(path("value.txt"));
    ASSERT_TRUE(value) << c.name << ": " << value.error().text;
    EXPECT_EQ(*value, c.want) << c.name;
  }
}

TEST_F(ReadValueFileTest, FollowsSymbolicLinks) {
  write("real.txt", "value\n");
  // The relative target is resolved from the directory that holds the link, not from the test's
  // working directory.
  fs::create_symlink("real.txt", dir_ / "link.txt");
  EXPECT_EQ(ReadValueFile(path("link.txt")), "value");
}

TEST_F(ReadValueFileTest, ErrorsNameTheStepThePathAndTheReason) {
  fs::create_directory(dir_ / "sub");
  // The link itself exists, but stat follows it to a missing target, so it fails just as a missing
  // file does.
  fs::create_symlink("nowhere.txt", dir_ / "dangling.txt");
  EXPECT_EQ(ReadValueFile(path("missing.txt")),
            base::Fail("stat " + path("missing.txt") + ": no such file or directory"));
  EXPECT_EQ(ReadValueFile(path("dangling.txt")),
            base::Fail("stat " + path("dangling.txt") + ": no such file or directory"));
  // A directory passes both stat and a read-only open; the failure shows only at the first read.
  EXPECT_EQ(ReadValueFile(path("sub")), base::Fail("read " + path("sub") + ": is a directory"));
}

TEST_F(ReadValueFileTest, UnreadableFileFailsAtOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  write("secret.txt", "x");
  // stat needs no permission on the file itself, so with every bit cleared the first step to fail
  // is open.
  fs::permissions(path("secret.txt"), fs::perms::none);
  EXPECT_EQ(ReadValueFile(path("secret.txt")),
            base::Fail("open " + path("secret.txt") + ": permission denied"));
}

// In "a/../.." the first ".." removes "a"; the second has nothing left to remove and stays, giving
// "../f". After a root it is dropped instead, so "/../x" becomes "/x".
TEST(PathTest, JoinAndClean) {
  struct Case {
    std::string_view dir, name, want;
  } const cases[] = {
      {"./", "mytoken.txt", "mytoken.txt"},
      {"", "mytoken.txt", "mytoken.txt"},
      {"/data/", "mytoken.txt", "/data/mytoken.txt"},
      {"/data", "mytoken.txt", "/data/mytoken.txt"},
      {"data//conf/./", "mytoken.txt", "data/conf/mytoken.txt"},
      {"a/b/../c", "f", "a/c/f"},
      {"../..", "f", "../../f"},
      {"a/../..", "f", "../f"},
      {"/../x", "f", "/x/f"},
      {"/", "f", "/f"},
      {".", "", "."},
      {"a/", "", "a"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinPath(c.dir, c.name), c.want) << '"' << c.dir << "\" + \"" << c.name << '"';
  }
  // Cleaning an empty path gives ".", while joining two empty parts above gives "", so the join
  // must treat that case apart from the cleaning.
  EXPECT_EQ(LexicalPath(""), ".");
  EXPECT_EQ(LexicalPath("a/.."), ".");
  EXPECT_EQ(LexicalPath("//"), "/");
  EXPECT_EQ(LexicalPath("/.."), "/");
  EXPECT_EQ(LexicalPath("..//a/"), "../a");
}

}  // namespace
}  // namespace config
