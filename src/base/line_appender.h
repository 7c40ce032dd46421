// Whole lines appended to a file that other writers may append to as well (a log): each
// line goes out in one write, so lines of two writers never interleave, and a line that
// cannot be written whole is taken back, so the file holds whole lines only and a reader
// can parse every one of them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>

#include "base/unique_fd.h"

namespace base {

class LineAppender {
 public:
  // The system call that writes: ::write, or a test's stand-in that cuts writes short.
  using WriteFn = std::function<ssize_t(int fd, const void* data, size_t size)>;

  // `fd` must be open for appending (O_APPEND).
  explicit LineAppender(UniqueFd fd, WriteFn write = {});

  // Appends `line` (ending in a line feed) whole, or fails with the errno of the write
  // that failed (EIO when a write took nothing and said nothing), leaving the file as it
  // was unless even taking the fragment back failed.
  std::expected<void, int> Append(std::string_view line);
  // Removes the last `bytes` bytes of the file: a line appended last that must not stay.
  std::expected<void, int> TakeBack(size_t bytes);
  // Flushes the file to disk (fsync).
  std::expected<void, int> Sync();

 private:
  ssize_t write(std::string_view data);

  UniqueFd fd_;
  WriteFn write_;
};

}  // namespace base
