#include "base/line_appender.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base {

LineAppender::LineAppender(UniqueFd fd, WriteFn write)
    : fd_(std::move(fd)), write_(std::move(write)) {}

ssize_t LineAppender::write(std::string_view data) {
  ssize_t written;
  do {
    written = write_ ? write_(fd_.Get(), data.data(), data.size())
                     : ::write(fd_.Get(), data.data(), data.size());
  } while (written < 0 && errno == EINTR);
  return written;
}

std::expected<void, int> LineAppender::Append(std::string_view line) {
  // One write per line; only a line cut short gets a second.
  std::string_view rest = line;
  const ssize_t written = write(rest);
  if (written == static_cast<ssize_t>(rest.size())) return {};
  if (written < 0) return std::unexpected(errno);
  // Cut short (a full disk, a size limit): the rest, once, either completes the line or
  // says why it cannot.
  rest.remove_prefix(static_cast<size_t>(written));
  const ssize_t more = write(rest);
  if (more == static_cast<ssize_t>(rest.size())) return {};
  const int error = more < 0 ? errno : EIO;
  // If taking the fragment back fails too, the fragment stays.
  (void)TakeBack(line.size() - rest.size() + static_cast<size_t>(more > 0 ? more : 0));
  return std::unexpected(error);
}

std::expected<void, int> LineAppender::TakeBack(size_t bytes) {
  const off_t end = ::lseek(fd_.Get(), 0, SEEK_END);
  if (end < 0) return std::unexpected(errno);
  const auto kept = static_cast<off_t>(bytes);
  if (end < kept) return std::unexpected(EINVAL);
  if (::ftruncate(fd_.Get(), end - kept) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> LineAppender::Sync() {
  if (::fsync(fd_.Get()) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace base
