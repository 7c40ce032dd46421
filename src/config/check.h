// What can be found wrong in the configuration directory without asking the service: the
// findings of -check, one line each, naming the file and where in it. A run reads the
// same files and stops on the worst of these (config.h, folder_rules.h); the check reads
// them all and reports everything at once, so that a mistake is seen before a night's run
// signs in and spends the token on it. Nothing here writes a file.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/folder_rules.h"

namespace config {

struct Finding {
  // "FILE:LINE: WHAT" or "FILE: WHAT"; a note reads "FILE: note: WHAT".
  std::string text;
  // Worth knowing, but a run would do what the owner most likely meant.
  bool note = false;
};

// The token file missing, unreadable or empty.
std::vector<Finding> CheckTokenFile(const std::string& dir);

// A note when the drive choice file exists and does not choose the default drive.
std::vector<Finding> CheckDriveChoice(const std::string& dir);

struct FolderListCheck {
  // The folder IDs exactly as a run would take them.
  std::vector<std::string> folderIds;
  std::vector<Finding> findings;
};
// The folder list missing or empty; an empty ID (a separator at an end, two in a row, a
// blank line); an ID with blanks or a carriage return around it, which a run would send as
// part of it; an ID listed twice, which a run would clean twice.
FolderListCheck CheckFolderList(const std::string& dir);

struct FolderRulesCheck {
  // The rules that read; a bad line's rule is left out.
  std::vector<FolderRule> rules;
  std::vector<Finding> findings;
};
// Every bad line of folder_rules.txt, and every rule for a folder not in `folderIds`.
FolderRulesCheck CheckFolderRules(const std::string& dir,
                                  const std::vector<std::string>& folderIds);

// How an output file is written: replaced whole through a sibling renamed over it (the
// metrics), or appended to (the audit log).
enum class Written { kReplaced, kAppended };

// Whether a file can be written at `path` as `written` says: its directory must exist and
// let us create files there (for an appended file that exists, the file must let us write
// instead, and be a regular file, not a symbolic link), and `path` must not be a directory. The
// error names the directory or the path, and the cause.
base::Status CheckOutputFile(const std::string& path, Written written);

}  // namespace config
