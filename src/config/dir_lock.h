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
  enum class Outcome {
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

  Outcome State() const { return outcome_; }

 private:
  DirLock(base::UniqueFd fd, Outcome outcome) : fd_(std::move(fd)), outcome_(outcome) {}
  base::UniqueFd fd_;
  Outcome outcome_;
};

}  // namespace config
