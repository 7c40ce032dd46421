/*
 * Runs CheckOutputFile over a table of paths in a temporary directory that holds a file, a
 * subdirectory, a symbolic link and a FIFO, and compares the exact error text.
 */
#include "config/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace config {
namespace {

// What stops an output before a run, as each way of writing it meets it.
TEST(CheckOutputFileTest, RefusesWhatTheRunCouldNotWrite) {
  support::TempDir dir;
  dir.Write("log.jsonl", "");
  dir.Write("plain", "");
  ASSERT_EQ(::mkdir(dir.PathOf("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.PathOf("log.jsonl").c_str(), dir.PathOf("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.PathOf("fifo").c_str(), 0600), 0);
  const std::string d = dir.Path();
  // The link is listed under both ways of writing, since only appending refuses it.
  // "relative.prom" has no slash, so that case needs a writable working directory.
  struct Case {
    std::string path;
    Written written;
    std::string error;  // empty: usable
  } const cases[] = {
      {d + "/new.prom", Written::kReplaced, ""},
      {d + "/log.jsonl", Written::kAppended, ""},
      {"relative.prom", Written::kReplaced, ""},
      {d + "/missing/m.prom", Written::kReplaced,
       "directory \"" + d + "/missing\": no such file or directory"},
      {d + "/plain/m.prom", Written::kReplaced, "\"" + d + "/plain\" is not a directory"},
      {d + "/sub", Written::kReplaced, "\"" + d + "/sub\" is a directory"},
      {d + "/sub/", Written::kAppended, "\"" + d + "/sub/\" names a directory"},
      {d + "/link", Written::kAppended, "\"" + d + "/link\" is a symbolic link"},
      {d + "/link", Written::kReplaced, ""},
      {d + "/fifo", Written::kAppended, "\"" + d + "/fifo\" is not a regular file"},
  };
  for (const auto& c : cases) {
    auto checked = CheckOutputFile(c.path, c.written);
    // A Status that succeeded has no error to read, so success is mapped to the empty string the
    // table uses for it.
    EXPECT_EQ(checked ? std::string() : checked.error().text, c.error) << c.path;
  }
}

}  // namespace
}  // namespace config
