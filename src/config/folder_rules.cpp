/*
 * Turns the text of the folder rules file into one rule per folder and lays a rule over the
 * command line's settings. Text is cut into lines, lines into words, and each KEY=VALUE word goes
 * through the settings table, which finds the row and reads the value. A single pass collects both
 * good rules and errors; the strict parser is that pass with the first error taken as the result.
 * The row numbers of the settings table tie the parsed keys to the later overlay.
 */
#include "config/folder_rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>

#include "base/quote.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "config/config.h"
#include "config/file.h"

namespace config {
namespace {

// Far more than any list of folders needs, and little enough to read whole.
constexpr size_t kMaxFileSize = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The words are views into `line`, so they hold only while the parsed text lives.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    // Trailing blanks leave `start` at the end of the line, where there is no word to add.
    if (i > start) found.push_back(line.substr(start, i - start));
  }
  return found;
}

// Reads one setting into `rule`; the reason it is refused otherwise.
std::optional<std::string> setting(std::string_view word, FolderRule& rule) {
  // Only the first "=" splits the word, so "protect=a=b" has the value "a=b".
  const size_t eq = word.find('=');
  if (eq == std::string_view::npos) {
    return base::Quote(word) + " is not KEY=VALUE";
  }
  const std::string_view key = word.substr(0, eq);
  const auto index = SettingIndex(key);
  if (!index) return "unknown key " + base::Quote(key);
  // Repetition is judged by the key's bit, not its value, so "deep=yes deep=yes" is refused too.
  if (rule.given[*index]) return "key " + base::Quote(key) + " given twice";
  rule.given[*index] = true;
  return ReadSetting(*index, word.substr(eq + 1), rule.values);
}

}  // namespace

ParsedRules ParseEveryFolderRule(std::string_view text) {
  ParsedRules parsed;
  std::map<std::string, int64_t, std::less<>> seen;  // folder ID -> its line
  int64_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed has `end` at npos, and npos + 1 would wrap to 0, remove
    // nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before any line is skipped, so messages match the numbers an editor shows.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto fail = [&parsed, number](const std::string& reason) {
      parsed.errors.push_back(std::string(kFolderRulesFile) + ":" + std::to_string(number) + ": " +
                              reason);
    };
    auto parts = words(line);
    // "#" marks a comment only at the start of a line. In "f1 days=3 # note" the "#" is read as a
    // setting and refused.
    if (parts.empty() || parts.front().starts_with('#')) continue;
    if (parts.size() == 1) {
      fail("no KEY=VALUE after the folder ID");
      continue;
    }
    FolderRule rule{std::string(parts.front()), number, {}, {}};
    std::optional<std::string> refused;
    // Stops at the first refusal, so a line adds at most one error.
    for (size_t k = 1; k < parts.size() && !refused; ++k) refused = setting(parts[k], rule);
    if (refused) {
      fail(*refused);
      continue;
    }
    // Only a line whose settings all read claims its folder, so a bad line for f1 does not make a
    // later good one a duplicate. emplace keeps the existing entry, so a third rule still names
    // the first one's line.
    if (auto [it, added] = seen.emplace(rule.folderId, number); !added) {
      fail("folder " + base::Quote(rule.folderId) + " already has a rule on line " +
           std::to_string(it->second));
      continue;
    }
    parsed.rules.push_back(std::move(rule));
  }
  return parsed;
}

base::Result<std::vector<FolderRule>> ParseFolderRules(std::string_view text) {
  ParsedRules parsed = ParseEveryFolderRule(text);
  if (!parsed.errors.empty()) return base::Fail(std::move(parsed.errors.front()));
  return std::move(parsed.rules);
}

base::Result<std::string> ReadFolderRulesText(const std::string& dir) {
  const std::string path = JoinPath(dir, kFolderRulesFile);
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    // ENOENT also comes back when `dir` itself is missing, which therefore reads as no rules.
    if (errno == ENOENT) return std::string();
    return base::Fail("open " + path + ": " + base::ErrnoText(errno));
  }
  auto text = base::ReadAll(fd.Get(), kMaxFileSize);
  if (!text) return base::Fail("read " + path + ": " + base::ErrnoText(text.error()));
  return std::move(*text);
}

base::Result<std::vector<FolderRule>> ReadFolderRules(const std::string& dir) {
  auto text = ReadFolderRulesText(dir);
  if (!text) return std::unexpected(std::move(text.error()));
  return ParseFolderRules(*text);
}

// Starts from a full copy, so whatever the rule does not give stays as in `options`, including the
// cutoff, which has no row in the table.
FolderSettings WithRule(const FolderSettings& options, const FolderRule& rule) {
  FolderSettings settings = options;
  ForEachSetting([&](const auto& setting, size_t index) {
    if (rule.given[index]) settings.*setting.member = rule.values.*setting.member;
  });
  return settings;
}

// IDs must match exactly; with an empty `folderIds` each rule yields an error.
std::vector<std::string> UnlistedRules(const std::vector<FolderRule>& rules,
                                       const std::vector<std::string>& folderIds) {
  std::vector<std::string> errors;
  for (const auto& rule : rules) {
    if (std::ranges::find(folderIds, rule.folderId) != folderIds.end()) continue;
    errors.push_back(std::string(kFolderRulesFile) + ":" + std::to_string(rule.line) + ": folder " +
                     base::Quote(rule.folderId) + " is not in " + std::string(kFolderListFile));
  }
  return errors;
}

}  // namespace config
