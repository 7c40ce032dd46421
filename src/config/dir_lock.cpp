/*
 * Locks the directory through flock on its own descriptor, which the returned DirLock owns for as
 * long as the lock is held.
 */
#include "config/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace config {

DirLock DirLock::TryLock(const std::string& dir) {
  base::UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return DirLock({}, LockState::kUnavailable);
  int locked;
  // An interrupted flock says nothing about the lock, so it is asked again.
  do {
    locked = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return DirLock(std::move(fd), LockState::kHeld);
  return DirLock({}, errno == EWOULDBLOCK ? LockState::kBusy : LockState::kUnavailable);
}

}  // namespace config
