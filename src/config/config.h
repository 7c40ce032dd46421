// Room config/: the configuration directory. Its value files, paths in it, the lock that
// keeps two runs apart, and one Config value that holds everything a run reads from the
// directory. It knows nothing of the drive service's records, of the console or of
// options; it depends on base/, and on civil_time/ for the cutoff a folder's settings may
// carry (config/folder_settings.h).
//
// Config is read once, at start-up, in two steps: the service addresses before anything
// is printed (a bad address must stop the run before a token could travel to it), the
// rest after the first progress line, as the run has always reported it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace config {

// The refresh token's file: read at start-up, replaced after every token exchange that
// hands out a new one.
inline constexpr std::string_view kTokenFile = "mytoken.txt";
// The IDs of the folders to clean, separated by commas or line breaks.
inline constexpr std::string_view kFolderListFile = "temp_transfer_folder_id.txt";
// "b" chooses the user's default drive; anything else, or no file, the resource drive.
inline constexpr std::string_view kDriveChoiceFile = "folder_type.txt";

// Where the service lives. The defaults are the public service; the configuration
// directory may name others (a test service, a relay).
struct ServiceAddresses {
  std::string apiBase = "https://api.aliyundrive.com";
  std::string userBase = "https://user.aliyundrive.com";
};

inline constexpr std::string_view kApiBaseFile = "api_base.txt";
inline constexpr std::string_view kUserBaseFile = "user_base.txt";

// Reads kApiBaseFile and kUserBaseFile from `dir`. A missing or empty file keeps the
// default and one trailing "/" is dropped; anything but an https:// address is an error
// naming the file, since the bearer token must never travel in clear.
base::Result<ServiceAddresses> ReadServiceAddresses(const std::string& dir);
// One of the two files by that rule: `*address` is left as it is when the file is missing
// or empty, and set otherwise.
base::Status ReadServiceAddress(const std::string& dir, std::string_view fileName,
                                std::string* address);

struct Config {
  std::string tokenPath;     // `dir` joined with kTokenFile
  std::string refreshToken;  // the stored token, trimmed
  bool useDefaultDrive = false;
  // Never empty: a missing or unreadable list is one pass over the empty folder ID, and
  // the service decides what that finds.
  std::vector<std::string> folderIds;
};

// Reads the token, the drive choice and the folder list from `dir`. Only the token is
// required: its read error ("stat PATH: reason", ...) is the result's error. (A run reads
// folder_rules.txt as well, config/folder_rules.h; -list has no use for it.)
base::Result<Config> Read(const std::string& dir);

// Commas and line breaks both separate IDs; pieces are kept as they are, empty ones too.
std::vector<std::string> SplitFolderList(std::string_view text);

}  // namespace config
