// folder_rules.txt: settings of its own for a folder of the folder list, so that two
// folders can be kept for different lengths of time by one configuration directory (two
// directories would spend one rotating refresh token between them).
//
//   # folder ID      settings
//   5f1e0c2a9b7d     days=30 keep-newest=3
//   61a2b3c4d5e6     deep=yes trash=yes protect=*.keep,README
//
// One rule per line: a folder ID, then one or more KEY=VALUE separated by blanks or tabs.
// Blank lines and lines whose first non-blank character is "#" are skipped, and a CR
// before the line feed is dropped.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/folder_settings.h"

namespace config {

inline constexpr std::string_view kFolderRulesFile = "folder_rules.txt";

// One folder's rule: the keys its line gives (config/folder_settings.h); for the others
// the command line's values hold.
struct FolderRule {
  std::string folderId;
  int64_t line = 0;  // from 1, for the messages that name it
  FolderSettings values;
  std::bitset<kSettingCount> given;  // by the rows of kSettings

  bool operator==(const FolderRule&) const = default;
};

// `options` (the command line's settings) with the keys `rule` gives put in their place.
FolderSettings WithRule(const FolderSettings& options, const FolderRule& rule);

// Every rule of `text`, or the first bad line's error: "folder_rules.txt:LINE: REASON".
base::Result<std::vector<FolderRule>> ParseFolderRules(std::string_view text);

// Every rule of `text` that reads, and the error of each line that does not, in order: for
// a check that reports every mistake at once.
struct ParsedRules {
  std::vector<FolderRule> rules;
  std::vector<std::string> errors;
};
ParsedRules ParseEveryFolderRule(std::string_view text);

// The text of folder_rules.txt in `dir`: empty when the file does not exist; an error
// naming the file when it exists but cannot be read.
base::Result<std::string> ReadFolderRulesText(const std::string& dir);

// The rules of `dir`'s folder_rules.txt: none when the file does not exist; an error
// naming the file when it exists but cannot be read, or when a line is bad.
base::Result<std::vector<FolderRule>> ReadFolderRules(const std::string& dir);

// One error for each rule whose folder is not in `folderIds`, in file order:
// "folder_rules.txt:LINE: folder \"ID\" is not in temp_transfer_folder_id.txt". Such a rule
// changes nothing, so it is a slip in one of the two files, and the run it was written to
// shape must not go ahead without it.
std::vector<std::string> UnlistedRules(const std::vector<FolderRule>& rules,
                                       const std::vector<std::string>& folderIds);

}  // namespace config
