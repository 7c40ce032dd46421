/*
 * Opens and closes descriptors, leaving errors in errno or handing them back as its value.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/ascii.h"

namespace base {

std::string ErrnoText(int error) { return AsciiLower(std::system_category().message(error)); }

int OpenRetrying(const char* path, int flags) {
  int fd;
  do fd = ::open(path, flags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

void UniqueFd::Reset(int fd) noexcept {
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = fd;
}

std::expected<void, int> UniqueFd::Close() {
  // Release empties fd_ before close runs, so the destructor cannot close the number again.
  if (::close(Release()) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace base
