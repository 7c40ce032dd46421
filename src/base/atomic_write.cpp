#include "base/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>

#include "base/unique_fd.h"
#include "base/write_all.h"

namespace base {
namespace {

Error sysError(std::string_view op, std::string_view path, int err) {
  return Error{std::string(op) + " " + std::string(path) + ": " + ErrnoText(err)};
}

std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that writing through `path` would reach: links are followed one hop at a time
// (a relative link is relative to the link's own directory) until a non-link or a name
// that does not exist yet. The path is not cleaned, as ".." after a linked directory would
// then lead somewhere else.
Result<std::string> resolveLinks(const std::string& path) {
  constexpr int kMaxHops = 40;
  std::string current = path;
  for (int hop = 0; hop <= kMaxHops; ++hop) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return current;
      return std::unexpected(sysError("lstat", current, errno));
    }
    if (!S_ISLNK(status.st_mode)) return current;
    std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(sysError("readlink", current, errno));
    // A link that grew between lstat and readlink is read again on the next hop.
    if (static_cast<size_t>(n) == target.size()) continue;
    target.resize(static_cast<size_t>(n));
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once per link hop.
    current = target.starts_with('/') ? target : dirOf(current) + "/" + target;
  }
  return std::unexpected(sysError("open", path, ELOOP));
}

// Gives the new file `fd` the owner and group of the file it replaces, and returns the
// mode it should then get. The owner goes first, as a change of owner clears the set-ID bits.
// Only root may give a file away; anyone may give it a group they belong to. What the
// process may not do (EPERM) does not fail the write, since the new token must be stored:
// the file then belongs to the writing user, and if the old group could not be kept either,
// the group's permission bits are cleared so that no group gains access it did not have.
// Any other failure is returned as its errno.
std::expected<mode_t, int> keepOwner(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 07777;
  struct stat fresh;
  if (::fstat(fd, &fresh) != 0) return std::unexpected(errno);
  if (fresh.st_uid == old.st_uid && fresh.st_gid == old.st_gid) return mode;
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return mode;
  if (errno != EPERM) return std::unexpected(errno);
  if (fresh.st_gid == old.st_gid) return mode;
  if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) return mode;
  if (errno != EPERM) return std::unexpected(errno);
  return mode & ~static_cast<mode_t>(S_IRWXG);
}

// What replaceFile does when the directory lets it create no sibling file.
enum class NoSibling { kFail, kWriteInPlace };

Status writeInPlace(const std::string& path, const std::string& target, std::string_view content) {
  int fd = OpenRetrying(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sysError("open", path, errno));
  UniqueFd closer(fd);
  if (auto written = WriteAll(fd, content); !written) {
    return std::unexpected(sysError("write", path, written.error()));
  }
  if (::fsync(fd) != 0) return std::unexpected(sysError("sync", path, errno));
  if (auto closed = closer.Close(); !closed) {
    return std::unexpected(sysError("close", path, closed.error()));
  }
  return {};
}

// Writes `content` to a fresh sibling of `target` and renames it over `target`. `path`
// names the file in messages.
Status replaceFile(const std::string& path, const std::string& target, std::string_view content,
                   NoSibling noSibling, std::optional<mode_t> mode = std::nullopt) {
  const std::string dir = dirOf(target);
  size_t slash = target.rfind('/');
  std::string temp =
      dir + "/." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".XXXXXX";
  // mkostemp creates the file with O_EXCL and mode 0600.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM) && noSibling == NoSibling::kWriteInPlace) {
    return writeInPlace(path, target, content);
  }
  if (fd < 0) return std::unexpected(sysError("create temporary file for", path, errno));
  UniqueFd closer(fd);
  auto failWith = [&](std::string_view op, int err) -> Status {
    ::unlink(temp.c_str());
    return std::unexpected(sysError(op, path, err));
  };

  if (auto written = WriteAll(fd, content); !written) return failWith("write", written.error());
  struct stat old;
  if (::stat(target.c_str(), &old) == 0) {
    auto kept = keepOwner(fd, old);
    if (!kept) return failWith("chown", kept.error());
    if (::fchmod(fd, *kept) != 0) return failWith("chmod", errno);
  }
  if (mode && ::fchmod(fd, *mode) != 0) return failWith("chmod", errno);
  if (::fsync(fd) != 0) return failWith("sync", errno);
  if (auto closed = closer.Close(); !closed) return failWith("close", closed.error());
  if (::rename(temp.c_str(), target.c_str()) != 0) return failWith("rename", errno);

  // The new content is in place; syncing the directory makes the rename survive a crash.
  // Failing that is dropped: the file holds the new content, and reporting it as not
  // stored would send the user to sign in again for nothing.
  int dirFd = OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    UniqueFd dirCloser(dirFd);
    (void)::fsync(dirFd);
  }
  return {};
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view content,
                       std::optional<mode_t> mode) {
  auto target = resolveLinks(path);
  if (!target) return std::unexpected(target.error());
  return replaceFile(path, *target, content, NoSibling::kFail, mode);
}

Status StoreFile(const std::string& path, std::string_view content) {
  auto target = resolveLinks(path);
  if (!target) return std::unexpected(target.error());
  return replaceFile(path, *target, content, NoSibling::kWriteInPlace);
}

}  // namespace base
