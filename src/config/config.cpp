// Everything a run reads from its configuration directory, read in one place.
#include "config/config.h"

#include <sys/stat.h>

#include <utility>

#include "config/file.h"

namespace config {
namespace {

constexpr std::string_view kHttps = "https://";

}  // namespace

// A missing file keeps the default; a present one must name an https:// address.
base::Status ReadServiceAddress(const std::string& dir, std::string_view fileName,
                                std::string* address) {
  std::string path = JoinPath(dir, fileName);
  struct stat st;
  // A file that cannot even be looked at keeps the default: a configuration directory
  // that is missing or unreadable is reported by the token file read, after its
  // progress line.
  if (::stat(path.c_str(), &st) != 0) return {};
  auto value = ReadValueFile(path);
  if (!value) return std::unexpected(value.error());
  if (value->empty()) return {};
  std::string_view text = *value;
  if (text.ends_with('/')) text.remove_suffix(1);
  if (!text.starts_with(kHttps) || text.size() == kHttps.size()) {
    return base::Fail(path + ": the service address must begin with \"https://\" and name a host");
  }
  *address = std::string(text);
  return {};
}

base::Result<ServiceAddresses> ReadServiceAddresses(const std::string& dir) {
  ServiceAddresses addresses;
  if (auto s = ReadServiceAddress(dir, kApiBaseFile, &addresses.apiBase); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = ReadServiceAddress(dir, kUserBaseFile, &addresses.userBase); !s) {
    return std::unexpected(s.error());
  }
  return addresses;
}

base::Result<Config> Read(const std::string& dir) {
  Config config;
  config.tokenPath = JoinPath(dir, kTokenFile);
  auto token = ReadValueFile(config.tokenPath);
  if (!token) return std::unexpected(token.error());
  config.refreshToken = std::move(*token);
  // Both other files are optional: one that cannot be read counts as absent.
  auto driveChoice = ReadValueFile(JoinPath(dir, kDriveChoiceFile));
  config.useDefaultDrive = driveChoice && *driveChoice == "b";
  auto folderList = ReadValueFile(JoinPath(dir, kFolderListFile));
  config.folderIds = SplitFolderList(folderList.value_or(""));
  return config;
}

std::vector<std::string> SplitFolderList(std::string_view text) {
  std::vector<std::string> folders(1);
  for (char c : text) {
    if (c == ',' || c == '\n') {
      folders.emplace_back();
    } else {
      folders.back().push_back(c);
    }
  }
  return folders;
}

}  // namespace config
