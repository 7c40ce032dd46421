#include "clean/clean.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "config/file.h"
#include "civil_time/local_time.h"
#include "console/output.h"
#include "console/panic.h"
#include "console/quote.h"
#include "console/status_line.h"
#include "console/warn.h"

namespace clean {
namespace {

civil_time::Time now(const civil_time::Zone& zone) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  int64_t unix = seconds.count();
  return civil_time::Time::FromUnix(unix, static_cast<int32_t>(nanos.count()), zone.Offset(unix));
}

std::string plural(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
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

bool IsOld(const drive::File& file, const civil_time::Time& cutoff) {
  return (file.CreatedAt && *file.CreatedAt < cutoff) ||
         (file.UpdatedAt && *file.UpdatedAt < cutoff);
}

std::string ReportLine(const drive::File& file) {
  // An item selected for its update time alone may lack a creation time; it prints as the
  // earliest time the format knows rather than as nothing, so the columns stay aligned.
  std::string created = file.CreatedAt ? file.CreatedAt->ReportText() : "01/Jan/0001 00:00:00";
  char size[32];
  // NOLINTNEXTLINE(cert-err33-c): 32 bytes hold any int64 in 15 columns, so nothing is cut.
  std::snprintf(size, sizeof size, "%15" PRId64, file.Size);
  return created + '\t' + size + '\t' + file.Name;
}

bool PassesCap(int64_t already, int64_t due, int64_t maxDelete) {
  if (maxDelete < 0) return false;
  // Written so that no sum can overflow: `already` never exceeds the cap by itself.
  return already > maxDelete || due > maxDelete - already;
}

std::string CapWarning(std::string_view folder, int64_t due, int64_t maxDelete) {
  return "folder " + console::Quote(folder) + " left alone: its " +
         plural(due, "old item", "old items") + " would take this run past -max-delete " +
         std::to_string(maxDelete);
}

std::string DryRunSummary(const Tally& tally) {
  return "dry run: a real run would have deleted " + plural(tally.items, "item", "items") + " (" +
         plural(tally.bytes, "byte", "bytes") + "); nothing was deleted";
}

void Process(drive::AliyunDrive& client, const std::string& folder, int64_t days,
             const Options& options, Tally& tally) {
  static const civil_time::Zone zone = civil_time::LocalZone();
  const civil_time::Time cutoff = civil_time::Cutoff(now(zone), days, zone);
  const std::string status = "folder " + console::Quote(folder) + ": ";

  console::ShowStatus(status + "listing...");
  drive::GetFileListReq listReq{client.RootFolder, folder, "", 0};
  auto [files, listed] = client.GetFileList({}, listReq, [&](int64_t pages, int64_t items) {
    console::ShowStatus(status + "listing, " + plural(pages, "page", "pages") + ", " +
                     plural(items, "item", "items") + " so far");
  });
  if (!listed) console::Panic(listed.error());

  std::vector<const drive::File*> due;
  for (const auto& file : files.Items) {
    // A null element of the listing names nothing that could be deleted.
    if (file && IsOld(*file, cutoff)) due.push_back(&*file);
  }
  const auto dueCount = static_cast<int64_t>(due.size());
  if (dueCount > 0 && PassesCap(tally.items, dueCount, options.maxDelete)) {
    console::Warn(CapWarning(folder, dueCount, options.maxDelete));
    return;
  }

  for (int64_t k = 0; k < dueCount; ++k) {
    const drive::File& file = *due[k];
    console::PrintLine(ReportLine(file));
    ++tally.items;
    tally.bytes = saturatingAdd(tally.bytes, file.Size);
    if (options.dryRun) continue;
    // One request a second: this one and every later one of the folder.
    console::ShowStatus(status + "deleting " + std::to_string(k + 1) + " of " +
                     std::to_string(dueCount) + ", " + console::ClockDuration(dueCount - k) + " left");
    drive::TrashFileReq delReq{file.DriveID, file.FileID};
    if (auto s = client.DeleteFile({}, delReq); !s) {
      console::Warn("could not delete " + console::Quote(file.Name) + " (" + console::Quote(file.FileID) +
                 "): " + s.error().text);
    }
  }
  console::ClearStatus();
}

void Run(drive::AliyunDrive& client, int64_t days, const Options& options) {
  console::PrintLine("Get Files...");
  // A missing or unreadable list means one pass over the empty folder ID: the service
  // decides what that finds.
  auto folderStr =
      config::GetConfig(config::JoinPath(client.configPath, "temp_transfer_folder_id.txt"));
  Tally tally;
  for (const auto& folder : SplitFolderList(folderStr.value_or(""))) {
    Process(client, folder, days, options, tally);
  }
  console::PrintLine("Done!");
  if (options.dryRun) console::PrintErrorLine(DryRunSummary(tally));
}

}  // namespace clean
