// One run per configuration directory: an exclusive lock on the directory itself, taken
// without waiting. No lock file is made, so nothing new appears in the directory, and the
// lock goes with the process: a killed run leaves nothing to clean up. It does not guard
// against a run on another machine sharing the directory over a network file system
// without lock support; there the lock is simply not available.
#pragma once

#include <string>
#include <utility>

#include "base/unique_fd.h"

namespace config {

class DirLock {
 public:
  enum class LockState {
    kHeld,         // this process holds the lock until the DirLock goes
    kBusy,         // another process holds it
    kUnavailable,  // the directory could not be opened or locked for another reason
  };

  // Tries once to lock `dir` (the empty path: the working directory, where value files
  // then live). The descriptor is not inherited by child processes.
  static DirLock TryLock(const std::string& dir);

  DirLock(DirLock&& other) noexcept = default;
  DirLock& operator=(DirLock&&) = delete;
  DirLock(const DirLock&) = delete;

  LockState State() const { return state_; }

 private:
  DirLock(base::UniqueFd fd, LockState state) : fd_(std::move(fd)), state_(state) {}
  base::UniqueFd fd_;
  LockState state_;
};

}  // namespace config
