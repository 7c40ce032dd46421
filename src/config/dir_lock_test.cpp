/*
 * Exercises DirLock on real temporary directories, within one process: each TryLock opens the
 * directory anew, so two calls compete as two runs would.
 */
#include "config/dir_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using LockState = DirLock::LockState;

class DirLockTest : public testing::Test {
 protected:
  support::TempDir dir_;
};

TEST_F(DirLockTest, OneHolderAtATimeAndNothingAppearsInTheDirectory) {
  {
    auto first = DirLock::TryLock(dir_.Path());
    EXPECT_EQ(first.State(), LockState::kHeld);
    // Another open description is another holder, even in the same process.
    EXPECT_EQ(DirLock::TryLock(dir_.Path()).State(), LockState::kBusy);
    // Another spelling of the path reaches the same directory, and the lock belongs to that and
    // not to the name.
    EXPECT_EQ(DirLock::TryLock(dir_.Path() + "/./").State(), LockState::kBusy);
    EXPECT_TRUE(fs::is_empty(dir_.Root()));
  }
  // Released with its holder.
  EXPECT_EQ(DirLock::TryLock(dir_.Path()).State(), LockState::kHeld);
}

TEST_F(DirLockTest, WhatCannotBeOpenedAsADirectoryIsUnavailable) {
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(DirLock::TryLock((dir_ / "missing").string()).State(), LockState::kUnavailable);
  // O_DIRECTORY makes opening a regular file fail, so flock is not reached.
  EXPECT_EQ(DirLock::TryLock((dir_ / "file").string()).State(), LockState::kUnavailable);
}

TEST_F(DirLockTest, TheEmptyPathIsTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.Root());
  {
    auto held = DirLock::TryLock(dir_.Path());
    EXPECT_EQ(DirLock::TryLock("").State(), LockState::kBusy);
  }
  // The working directory belongs to the whole process, so it is put back for later tests.
  fs::current_path(before);
}

}  // namespace
}  // namespace config
