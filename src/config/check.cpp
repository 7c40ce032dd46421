/*
 * Turns mistakes in a run's configuration files and output paths into text. The token, drive and
 * list checks read through ReadValueFile and SplitFolderList, as Read does, so they judge the same
 * trimmed and split values. CheckFolderList also returns the split IDs, in the form
 * CheckFolderRules takes to spot rules for unlisted folders. CheckOutputFile stands apart: it
 * stops at the first obstacle and returns it as a failed Status.
 */
#include "config/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string_view>
#include <utility>

#include "base/quote.h"
#include "base/unique_fd.h"
#include "config/config.h"
#include "config/file.h"

namespace config {
namespace {

Finding problem(std::string_view where, const std::string& what) {
  return {std::string(where) + ": " + what, false};
}

Finding problemOnLine(std::string_view file, int64_t line, const std::string& what) {
  return {std::string(file) + ":" + std::to_string(line) + ": " + what, false};
}

// What a run would send around an ID unnoticed: the list's pieces are never trimmed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Only ENOENT counts as absent. Another stat failure, such as a directory that may not be
// searched, counts as existing, so callers report an unreadable file and not a missing one.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

std::vector<Finding> CheckTokenFile(const std::string& dir) {
  auto token = ReadValueFile(JoinPath(dir, kTokenFile));
  if (!token) return {problem(kTokenFile, "cannot be read: " + token.error().text)};
  // The value is already trimmed, so a file of nothing but line breaks ends here too.
  if (token->empty()) {
    return {problem(kTokenFile, "empty: there is no refresh token to sign in with")};
  }
  return {};
}

std::vector<Finding> CheckDriveChoice(const std::string& dir) {
  const std::string path = JoinPath(dir, kDriveChoiceFile);
  if (!exists(path)) return {};
  auto choice = ReadValueFile(path);
  if (!choice) {
    return {{std::string(kDriveChoiceFile) + ": note: cannot be read (" + choice.error().text +
                 "), so the resource drive is cleaned",
             true}};
  }
  if (*choice == "b") return {};
  return {{std::string(kDriveChoiceFile) + ": note: " + base::Quote(*choice) +
               " is not \"b\", so the resource drive is cleaned",
           true}};
}

FolderListCheck CheckFolderList(const std::string& dir) {
  FolderListCheck check;
  const std::string path = JoinPath(dir, kFolderListFile);
  auto text = ReadValueFile(path);
  // A failed read is split as empty text into one empty ID, as in Read; the early return below
  // keeps that piece from being reported as well.
  check.folderIds = SplitFolderList(text.value_or(""));
  if (!text) {
    check.findings.push_back(
        problem(kFolderListFile, exists(path) ? "cannot be read: " + text.error().text
                                              : "missing: there is no folder to clean"));
    return check;
  }
  if (text->empty()) {
    check.findings.push_back(problem(kFolderListFile, "empty: there is no folder to clean"));
    return check;
  }
  std::map<std::string, int64_t, std::less<>> seen;  // folder ID -> its line
  int64_t line = 1;
  size_t start = 0;
  char before = '\0';  // the separator before the piece, if any
  for (size_t index = 0; index < check.folderIds.size(); ++index) {
    const std::string& id = check.folderIds[index];
    const int64_t idLine = line;
    start += id.size();
    const char after = start < text->size() ? (*text)[start] : '\0';
    if (after == '\n') ++line;
    ++start;
    const char separatorBefore = std::exchange(before, after);
    if (id.empty()) {
      // The text is trimmed and not empty, so an empty last piece can only follow a comma, not a
      // line break.
      const char* where = index == 0                            ? "before the first separator"
                          : index + 1 == check.folderIds.size() ? "after the last comma"
                          : separatorBefore == ',' && after == '\n'
                              ? "after the comma at the end of the line"
                              : "between two separators";
      check.findings.push_back(
          problemOnLine(kFolderListFile, idLine, std::string("an empty folder ID ") + where));
      // An empty ID must not reach front() and back() below.
      continue;
    }
    if (isBlank(id.front()) || isBlank(id.back())) {
      check.findings.push_back(problemOnLine(
          kFolderListFile, idLine,
          "folder ID " + base::Quote(id) +
              " has blanks or a carriage return around it, which a run would send as part of it"));
      continue;
    }
    // emplace keeps the entry already there, so a third listing still names the first line.
    if (auto [it, added] = seen.emplace(id, idLine); !added) {
      check.findings.push_back(
          problemOnLine(kFolderListFile, idLine,
                        "folder " + base::Quote(id) + " is listed again (first on line " +
                            std::to_string(it->second) + "), so a run would clean it twice"));
    }
  }
  return check;
}

FolderRulesCheck CheckFolderRules(const std::string& dir,
                                  const std::vector<std::string>& folderIds) {
  FolderRulesCheck check;
  auto text = ReadFolderRulesText(dir);
  if (!text) {
    check.findings.push_back(problem(kFolderRulesFile, "cannot be read: " + text.error().text));
    return check;
  }
  ParsedRules parsed = ParseEveryFolderRule(*text);
  for (auto& error : parsed.errors) check.findings.push_back({std::move(error), false});
  // Has to come before the rules are moved into the result.
  for (auto& error : UnlistedRules(parsed.rules, folderIds)) {
    check.findings.push_back({std::move(error), false});
  }
  check.rules = std::move(parsed.rules);
  return check;
}

base::Status CheckOutputFile(const std::string& path, Written written) {
  if (path.ends_with('/')) return base::Fail(base::Quote(path) + " names a directory");
  const size_t slash = path.rfind('/');
  // "m.prom" gives ".", "/m.prom" gives "/" and "out/m.prom" gives "out".
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    return base::Fail("directory " + base::Quote(dir) + ": " + base::ErrnoText(errno));
  }
  if (!S_ISDIR(st.st_mode)) return base::Fail(base::Quote(dir) + " is not a directory");
  // An appended file is opened without following a link and must be a regular file, so
  // that a link or a FIFO planted in its place cannot take or hold the run's lines.
  if (written == Written::kAppended && ::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return base::Fail(base::Quote(path) + " is a symbolic link");
    if (!S_ISREG(st.st_mode)) return base::Fail(base::Quote(path) + " is not a regular file");
  }
  // Unlike lstat above, stat follows links, so a replaced path that links to a regular file
  // passes: rename replaces the link itself.
  const bool present = ::stat(path.c_str(), &st) == 0;
  if (present && S_ISDIR(st.st_mode)) return base::Fail(base::Quote(path) + " is a directory");
  if (present && written == Written::kAppended) {
    if (::access(path.c_str(), W_OK) != 0) {
      return base::Fail(base::Quote(path) + ": " + base::ErrnoText(errno));
    }
    return {};
  }
  // A replaced file is written beside itself and renamed into place, so the directory
  // must take a new file even where the file could be written in place.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return base::Fail("directory " + base::Quote(dir) + ": " + base::ErrnoText(errno));
  }
  return {};
}

}  // namespace config
