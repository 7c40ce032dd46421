#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace base {

std::expected<void, int> WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    // A write that takes nothing of a non-empty buffer sets no errno and would only be
    // repeated forever.
    if (n == 0) return std::unexpected(EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<std::string, int> ReadAll(int fd, std::size_t limit) {
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return content;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > limit) return std::unexpected(EFBIG);
  }
}

}  // namespace base
