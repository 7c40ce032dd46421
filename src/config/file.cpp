#include "config/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>

#include "base/unique_fd.h"
#include "base/write_all.h"

namespace config {
namespace {

base::Error sysError(std::string_view op, std::string_view path, int err) {
  return base::Error{std::string(op) + " " + std::string(path) + ": " + base::ErrnoText(err)};
}

// The white space trimmed from a value, as UTF-8. A BOM (U+FEFF) is deliberately absent:
// it is part of the value.
// clang-format off
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85", "\xC2\xA0",                                                  // U+0085 U+00A0
    "\xE1\x9A\x80",                                                         // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",  // U+2000..
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",                                                         // ..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",                       // U+2028 U+2029 U+202F
    "\xE2\x81\x9F", "\xE3\x80\x80",                                        // U+205F U+3000
};
// clang-format on

// A white-space sequence found at an end of the text is always a whole code point there,
// since its first byte cannot continue another sequence; so matching bytes is enough.
std::string_view trimSpace(std::string_view text) {
  auto atStart = [&](std::string_view space) { return text.starts_with(space); };
  auto atEnd = [&](std::string_view space) { return text.ends_with(space); };
  for (auto it = std::ranges::find_if(kWhiteSpace, atStart); it != kWhiteSpace.end();
       it = std::ranges::find_if(kWhiteSpace, atStart)) {
    text.remove_prefix(it->size());
  }
  for (auto it = std::ranges::find_if(kWhiteSpace, atEnd); it != kWhiteSpace.end();
       it = std::ranges::find_if(kWhiteSpace, atEnd)) {
    text.remove_suffix(it->size());
  }
  return text;
}

int openRetrying(const char* path, int flags) {
  int fd;
  do fd = ::open(path, flags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

base::Result<std::string> ReadValueFile(const std::string& filePath) {
  struct stat status;
  if (::stat(filePath.c_str(), &status) != 0)
    return std::unexpected(sysError("stat", filePath, errno));

  int fd = openRetrying(filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sysError("open", filePath, errno));
  base::UniqueFd closer(fd);

  // A value file has no size limit of its own: it is the user's, and read once a run.
  auto content = base::ReadAll(fd);
  if (!content) return std::unexpected(sysError("read", filePath, content.error()));
  return std::string(trimSpace(*content));
}

namespace {

std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that writing through `path` would reach: links are followed one hop at a time
// (a relative link is relative to the link's own directory) until a non-link or a name
// that does not exist yet. The path is not cleaned, as ".." after a linked directory would
// then lead somewhere else.
base::Result<std::string> resolveLinks(const std::string& path) {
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

base::Status writeInPlace(const std::string& path, const std::string& target,
                          std::string_view content) {
  int fd = openRetrying(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sysError("open", path, errno));
  base::UniqueFd closer(fd);
  if (auto written = base::WriteAll(fd, content); !written) {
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
base::Status replaceFile(const std::string& path, const std::string& target,
                         std::string_view content, NoSibling noSibling,
                         std::optional<mode_t> mode = std::nullopt) {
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
  base::UniqueFd closer(fd);
  auto failWith = [&](std::string_view op, int err) -> base::Status {
    ::unlink(temp.c_str());
    return std::unexpected(sysError(op, path, err));
  };

  if (auto written = base::WriteAll(fd, content); !written)
    return failWith("write", written.error());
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
  int dirFd = openRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    base::UniqueFd dirCloser(dirFd);
    (void)::fsync(dirFd);
  }
  return {};
}

}  // namespace

base::Status WriteFileAtomic(const std::string& path, std::string_view content,
                             std::optional<mode_t> mode) {
  auto target = resolveLinks(path);
  if (!target) return std::unexpected(target.error());
  return replaceFile(path, *target, content, NoSibling::kFail, mode);
}

base::Status StoreFile(const std::string& path, std::string_view content) {
  auto target = resolveLinks(path);
  if (!target) return std::unexpected(target.error());
  return replaceFile(path, *target, content, NoSibling::kWriteInPlace);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return name.empty() ? std::string() : CleanPath(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(joined);
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::string out;
  size_t r = 0;
  size_t dotdot = 0;  // where out can no longer be backtracked by ".."
  if (rooted) {
    out = "/";
    r = dotdot = 1;
  }
  auto elementEnds = [&](size_t i) { return i == path.size() || path[i] == '/'; };
  while (r < path.size()) {
    // NOLINTNEXTLINE(bugprone-branch-clone): a "/" and a "." are skipped for different reasons.
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && elementEnds(r + 1)) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && elementEnds(r + 2)) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1 : 0)) out += '/';
      for (; r < path.size() && path[r] != '/'; ++r) out += path[r];
    }
  }
  return out.empty() ? "." : out;
}

}  // namespace config
