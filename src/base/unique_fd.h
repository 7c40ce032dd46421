// Descriptors that close themselves, and the text of a system error. Every room that
// opens a file holds its descriptor in a UniqueFd, so an early return never leaks one.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace base {

// The system's reason for `error` (an errno), in lower case as the rest of an error line:
// "no such file or directory".
std::string ErrnoText(int error);

// open(2), tried again for as long as a signal interrupts it: the descriptor, or -1 with
// errno set.
int OpenRetrying(const char* path, int flags);

// Owns one descriptor (or none: -1) and closes it when it goes. A close that fails there
// is dropped: that is only relied on for descriptors that were read from, or after a
// failure already reported. A written file is closed with Close, whose error is seen.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor, if any, dropping the close's error, and holds `fd`.
  void Reset(int fd = -1) noexcept;
  // Closes the held descriptor now; the error is close's errno.
  std::expected<void, int> Close();

 private:
  int fd_ = -1;
};

}  // namespace base
