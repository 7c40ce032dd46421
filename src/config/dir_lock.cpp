#include "config/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace config {

DirLock DirLock::TryLock(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DirLock(-1, Outcome::kUnavailable);
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return DirLock(fd, Outcome::kHeld);
  const bool busy = errno == EWOULDBLOCK;
  ::close(fd);
  return DirLock(-1, busy ? Outcome::kBusy : Outcome::kUnavailable);
}

DirLock::DirLock(DirLock&& other) noexcept : fd_(other.fd_), outcome_(other.outcome_) {
  other.fd_ = -1;
}

DirLock::~DirLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace config
