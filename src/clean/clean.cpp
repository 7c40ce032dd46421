#include "clean/clean.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "util/file.h"
#include "util/local_time.h"
#include "util/panic.h"
#include "util/quote.h"
#include "util/warn.h"

namespace clean {
namespace {

util::Time now(const util::Zone& zone) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  int64_t unix = seconds.count();
  return util::Time::FromUnix(unix, static_cast<int32_t>(nanos.count()), zone.Offset(unix));
}

}  // namespace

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

bool IsOld(const sdk::File& file, const util::Time& cutoff) {
  return (file.CreatedAt && *file.CreatedAt < cutoff) ||
         (file.UpdatedAt && *file.UpdatedAt < cutoff);
}

std::string ReportLine(const sdk::File& file) {
  // An item selected for its update time alone may lack a creation time; it prints as the
  // earliest time the format knows rather than as nothing, so the columns stay aligned.
  std::string created = file.CreatedAt ? file.CreatedAt->ReportText() : "01/Jan/0001 00:00:00";
  char size[32];
  // NOLINTNEXTLINE(cert-err33-c): 32 bytes hold any int64 in 15 columns, so nothing is cut.
  std::snprintf(size, sizeof size, "%15" PRId64, file.Size);
  return created + '\t' + size + '\t' + file.Name;
}

void Process(sdk::AliyunDrive& client, const std::string& folder, int64_t days) {
  static const util::Zone zone = util::LocalZone();
  const util::Time cutoff = util::Cutoff(now(zone), days, zone);

  sdk::GetFileListReq listReq{client.RootFolder, folder, "", 0};
  auto [files, listed] = client.GetFileList({}, listReq);
  if (!listed) util::Panic(listed.error());

  for (const auto& file : files.Items) {
    // A null element of the listing names nothing that could be deleted.
    if (!file || !IsOld(*file, cutoff)) continue;
    util::PrintLine(ReportLine(*file));
    sdk::TrashFileReq delReq{file->DriveID, file->FileID};
    if (auto s = client.DeleteFile({}, delReq); !s) {
      util::Warn("could not delete " + util::Quote(file->Name) + " (" + util::Quote(file->FileID) +
                 "): " + s.error().text);
    }
  }
}

void Run(sdk::AliyunDrive& client, int64_t days) {
  util::PrintLine("Get Files...");
  // A missing or unreadable list means one pass over the empty folder ID: the service
  // decides what that finds.
  auto folderStr =
      util::GetConfig(util::JoinPath(client.configPath, "temp_transfer_folder_id.txt"));
  for (const auto& folder : SplitFolderList(folderStr.value_or(""))) Process(client, folder, days);
  util::PrintLine("Done!");
}

}  // namespace clean
