#include "clean/selection.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "base/glob.h"
#include "base/int_math.h"
#include "base/quote.h"
#include "clean/keep_newest.h"

namespace clean {
namespace {

DueItem toDueItem(drive::File&& file) {
  return DueItem{std::move(file.DriveId),
                 std::move(file.FileId),
                 std::move(file.Name),
                 std::move(file.Type),
                 file.Size,
                 file.CreatedAt,
                 file.UpdatedAt,
                 {},
                 0};
}

bool isFolder(const drive::File& file) { return file.Type == "folder"; }

Spared newest(int64_t rank) { return {Spared::Reason::kNewest, rank, {}}; }
Spared marked() { return {Spared::Reason::kMarker, 0, {}}; }

// The first of `patterns` that protects the item named `name` at `path` below the
// configured folder: a pattern with a "/" is matched against the path, any other against
// the name.
std::optional<Spared> protectedBy(const std::vector<std::string>& patterns, std::string_view name,
                                  std::string_view path) {
  for (const auto& pattern : patterns) {
    const bool byPath = pattern.find('/') != std::string::npos;
    if (base::GlobMatch(pattern, byPath ? path : name)) {
      return Spared{Spared::Reason::kProtected, 0, pattern};
    }
  }
  return std::nullopt;
}

// One configured folder's listing and judgement.
class Selector {
 public:
  Selector(const std::string& folder, const FolderSettings& settings,
           const civil_time::Time& cutoff, const SelectionContext& context)
      : folder_(folder), settings_(settings), cutoff_(cutoff), context_(context) {}

  std::expected<Selection, Halt> Select() && {
    auto listed = settings_.deep ? listTree() : listFlat();
    if (!listed) return std::unexpected(std::move(listed.error()));
    selection_.listed = listed_;
    return std::move(selection_);
  }

 private:
  // What a folder below the configured one comes to, once its tree is listed.
  struct Judged {
    bool allOld = true;        // everything below it is old, and every subfolder was entered
    bool marked = false;       // it holds the keep marker, so it stays with all it holds
    int64_t items = 0;         // the items below it
    int64_t bytes = 0;         // their files' sizes
    std::vector<DueItem> due;  // what goes when the folder itself stays
  };

  // What a tree's judgement holds of a listed folder's items: every folder and each old
  // file, in the order received. A file that is not old is only counted: it costs no
  // memory once its page has been read.
  struct Child {
    DueItem item;
    bool folder = false;
    bool old = false;
  };
  struct Children {
    std::vector<Child> held;
    int64_t freshFiles = 0;
    int64_t freshBytes = 0;
    bool marked = false;  // the folder directly holds the keep marker
  };

  bool stopping() const { return context_.stopping && context_.stopping(); }
  bool isOld(const drive::File& file) const { return IsOld(file, cutoff_); }

  // Lists `folderId` completely, handing each page's items to `onItem`. The page events
  // count the folder's pages and items so far, whatever folder of the tree they came from.
  std::expected<void, Halt> list(const std::string& folderId,
                                 const std::function<void(drive::File&)>& onItem) {
    const int64_t pagesBefore = pages_;
    const int64_t listedBefore = listed_;
    auto listed = context_.list(folderId, [&](std::vector<std::optional<drive::File>>& items,
                                              int64_t pages, int64_t soFar) {
      for (auto& file : items) {
        // A null element of the listing names nothing that could be deleted.
        if (file) onItem(*file);
      }
      pages_ = pagesBefore + pages;
      listed_ = listedBefore + soFar;
      context_.observer.PageListed(folder_, pages_, listed_);
    });
    if (!listed) {
      return std::unexpected(
          Halt{folder_, std::move(listed.error().error), false, {}, listed.error().stopsRun});
    }
    return {};
  }

  // Sets apart the due items -keep-newest spares.
  void spare(std::vector<DueItem>& items, const std::map<std::string, int64_t>& ranks) {
    if (ranks.empty()) return;
    std::vector<DueItem> left;
    for (auto& item : items) {
      if (auto it = ranks.find(item.fileId); it != ranks.end()) {
        selection_.spared.push_back({std::move(item), newest(it->second)});
      } else {
        left.push_back(std::move(item));
      }
    }
    items = std::move(left);
  }

  // The ranks -keep-newest gives the configured folder's direct children are offered
  // each child as the listing streams.
  std::expected<void, Halt> listFlat() {
    NewestRanking ranking(settings_.keepNewest);
    auto listed = list(folder_, [&](drive::File& file) {
      ranking.Offer(file);
      if (!isOld(file)) return;
      if (auto spared = protectedBy(settings_.protect, file.Name, file.Name)) {
        selection_.spared.push_back({toDueItem(std::move(file)), std::move(*spared)});
      } else {
        selection_.due.push_back(toDueItem(std::move(file)));
      }
    });
    if (!listed) return listed;
    spare(selection_.due, std::move(ranking).Ranks());
    return {};
  }

  void hold(drive::File& file, Children& children) const {
    if (file.Name == kKeepMarker) children.marked = true;
    const bool folder = isFolder(file);
    const bool old = isOld(file);
    if (!folder && !old) {
      ++children.freshFiles;
      children.freshBytes = base::SaturatingAdd(children.freshBytes, file.Size);
      return;
    }
    children.held.push_back({toDueItem(std::move(file)), folder, old});
  }

  // The configured folder's tree, each folder listed completely before its subfolders,
  // which are taken in the order received, each the same way, before the next sibling.
  std::expected<void, Halt> listTree() {
    visited_.insert(folder_);
    NewestRanking ranking(settings_.keepNewest);
    Children children;
    auto listed = list(folder_, [&](drive::File& file) {
      ranking.Offer(file);
      hold(file, children);
    });
    if (!listed) return listed;
    auto judged = judgeChildren(children, "", 0, std::move(ranking).Ranks());
    if (!judged) return std::unexpected(std::move(judged.error()));
    selection_.due = std::move(judged->due);
    return {};
  }

  std::expected<Judged, Halt> judgeFolder(const DueItem& folder, const std::string& path,
                                          int level) {
    if (stopping()) return std::unexpected(HaltForStop());
    Children children;
    auto listed = list(folder.fileId, [&](drive::File& file) { hold(file, children); });
    // -keep-going: a subfolder that cannot be listed costs only itself and the folders
    // above it, which stay whole; a dead token or a stop still ends the folder.
    if (!listed && context_.keepGoing && !listed.error().stopping && !listed.error().stopsRun &&
        !stopping()) {
      context_.observer.SubfolderNotListed(folder_, path, listed.error().error);
      Judged keptWhole;
      keptWhole.allOld = false;
      return keptWhole;
    }
    if (!listed) {
      listed.error().error.text =
          "subfolder " + base::Quote(path) + ": " + listed.error().error.text;
      return std::unexpected(std::move(listed.error()));
    }
    return judgeChildren(children, path + "/", level, {});
  }

  // Judges the children of a folder at `level` (0: the configured folder) whose path,
  // with its "/", is `prefix`. Only the configured folder's children have `ranks`.
  std::expected<Judged, Halt> judgeChildren(Children& children, const std::string& prefix,
                                            int level,
                                            const std::map<std::string, int64_t>& ranks) {
    Judged judged;
    judged.allOld = children.freshFiles == 0 && !children.marked;
    judged.marked = children.marked;
    judged.items = children.freshFiles;
    judged.bytes = children.freshBytes;
    for (auto& [item, folder, old] : children.held) {
      judged.items = base::SaturatingAdd(judged.items, 1);
      const std::string path = prefix + item.name;
      // A protected item, and everything in a marked folder, stays as it is: a folder is
      // not entered, and an old item is told as spared.
      std::optional<Spared> kept = protectedBy(settings_.protect, item.name, path);
      if (!kept && children.marked) kept = marked();
      if (kept) {
        judged.allOld = false;
        if (old) {
          item.path = path;
          selection_.spared.push_back({std::move(item), std::move(*kept)});
        }
        continue;
      }
      const auto rank = ranks.find(item.fileId);
      const bool spared = rank != ranks.end();
      if (!folder) {
        // An old file: one not old was only counted.
        judged.bytes = base::SaturatingAdd(judged.bytes, item.size);
        item.path = path;
        if (spared) {
          judged.allOld = false;
          selection_.spared.push_back({std::move(item), newest(rank->second)});
        } else {
          judged.due.push_back(std::move(item));
        }
        continue;
      }
      std::string reason;
      if (level + 1 > kMaxDepth) {
        reason = "more than " + std::to_string(kMaxDepth) + " levels below it";
      } else if (!visited_.insert(item.fileId).second) {
        reason = "met before in this tree";
      }
      if (!reason.empty()) {
        judged.allOld = false;
        context_.observer.SubfolderNotEntered(folder_, path, reason);
        continue;
      }
      auto inside = judgeFolder(item, path, level + 1);
      if (!inside) return inside;
      judged.items = base::SaturatingAdd(judged.items, inside->items);
      judged.bytes = base::SaturatingAdd(judged.bytes, inside->bytes);
      if (old && inside->marked) {
        // It stays for the marker it holds, not for its age.
        item.path = path;
        selection_.spared.push_back({std::move(item), marked()});
      } else if (old && inside->allOld) {
        item.path = path + "/";
        item.size = inside->bytes;
        item.items = base::SaturatingAdd(inside->items, 1);
        if (!spared) {
          judged.due.push_back(std::move(item));
          continue;
        }
        selection_.spared.push_back({std::move(item), newest(rank->second)});
      }
      // The folder stays, so only what it holds can go.
      judged.allOld = false;
      std::ranges::move(inside->due, std::back_inserter(judged.due));
    }
    return judged;
  }

  const std::string& folder_;
  const FolderSettings& settings_;
  const civil_time::Time& cutoff_;
  const SelectionContext& context_;
  int64_t pages_ = 0;
  int64_t listed_ = 0;
  Selection selection_;
  std::set<std::string> visited_;
};

}  // namespace

bool IsOld(const drive::File& file, const civil_time::Time& cutoff) {
  return (file.CreatedAt && *file.CreatedAt < cutoff) ||
         (file.UpdatedAt && *file.UpdatedAt < cutoff);
}

std::expected<Selection, Halt> SelectDue(const std::string& folder, const FolderSettings& settings,
                                         const civil_time::Time& cutoff,
                                         const SelectionContext& context) {
  return Selector(folder, settings, cutoff, context).Select();
}

}  // namespace clean
