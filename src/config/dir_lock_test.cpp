#include "config/dir_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using Outcome = DirLock::Outcome;

class DirLockTest : public testing::Test {
 protected:
  support::TempDir dir_;
};

TEST_F(DirLockTest, OneHolderAtATimeAndNothingAppearsInTheDirectory) {
  {
    auto first = DirLock::TryLock(dir_.Path());
    EXPECT_EQ(first.State(), Outcome::kHeld);
    // Another open description is another holder, even in the same process.
    EXPECT_EQ(DirLock::TryLock(dir_.Path()).State(), Outcome::kBusy);
    EXPECT_EQ(DirLock::TryLock(dir_.Path() + "/./").State(), Outcome::kBusy);
    EXPECT_TRUE(fs::is_empty(dir_.Root()));
  }
  // Released with its holder.
  EXPECT_EQ(DirLock::TryLock(dir_.Path()).State(), Outcome::kHeld);
}

TEST_F(DirLockTest, WhatCannotBeOpenedAsADirectoryIsUnavailable) {
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(DirLock::TryLock((dir_ / "missing").string()).State(), Outcome::kUnavailable);
  EXPECT_EQ(DirLock::TryLock((dir_ / "file").string()).State(), Outcome::kUnavailable);
}

TEST_F(DirLockTest, TheEmptyPathIsTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.Root());
  {
    auto held = DirLock::TryLock(dir_.Path());
    EXPECT_EQ(DirLock::TryLock("").State(), Outcome::kBusy);
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace config
