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

}  // namespace

base::Result<std::string> ReadValueFile(const std::string& filePath) {
  struct stat status;
  if (::stat(filePath.c_str(), &status) != 0)
    return std::unexpected(sysError("stat", filePath, errno));

  int fd = base::OpenRetrying(filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sysError("open", filePath, errno));
  base::UniqueFd closer(fd);

  // A value file has no size limit of its own: it is the user's, and read once a run.
  auto content = base::ReadAll(fd);
  if (!content) return std::unexpected(sysError("read", filePath, content.error()));
  return std::string(trimSpace(*content));
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return name.empty() ? std::string() : LexicalPath(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return LexicalPath(joined);
}

std::string LexicalPath(std::string_view path) {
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
