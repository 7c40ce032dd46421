#include "report/audit_log_reader.h"

#include <cerrno>
#include <fstream>
#include <utility>

#include "base/quote.h"
#include "base/unique_fd.h"
#include "json/json.h"
#include "report/audit_records.h"

namespace report {

base::Result<std::vector<MovedItem>> ReadMovedItems(const std::string& path,
                                                    const std::string& runId) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return base::Fail("cannot read the audit log " + base::Quote(path) + ": " +
                      base::ErrnoText(errno));
  }
  std::vector<MovedItem> items;
  bool found = false;
  for (std::string line; std::getline(file, line);) {
    // The head first, alone: a line of another kind, whose members of the same names as an
    // item's hold other kinds, must not hide that the run is in the log.
    audit::Head head;
    if (!json::Decode(line, head) || head.run != runId) continue;
    found = true;
    if (head.event != audit::kDeleted && head.event != audit::kAbandoned) continue;
    audit::ItemRecord logged;
    if (!json::Decode(line, logged) || !logged.recycleBin) continue;
    MovedItem moved;
    moved.item = std::move(static_cast<run::DueItem&>(logged));
    moved.folder = std::move(logged.folder);
    moved.abandoned = head.event == audit::kAbandoned;
    items.push_back(std::move(moved));
  }
  if (file.bad()) {
    return base::Fail("cannot read the audit log " + base::Quote(path) + ": " +
                      base::ErrnoText(errno));
  }
  if (!found) return base::Fail("run " + base::Quote(runId) + " is not in " + path);
  if (items.empty()) {
    return base::Fail("run " + base::Quote(runId) + " in " + path +
                      " moved nothing to the recycle bin; items deleted for good cannot be "
                      "restored");
  }
  return items;
}

}  // namespace report
