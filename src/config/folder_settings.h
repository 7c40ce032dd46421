// How one configured folder is cleaned, described once: each setting's key as
// folder_rules.txt spells it (and the console shows it), its keys in the plan's head and
// in the audit log's "folder" line, its kind and its member. The rules file's reader, the
// plan, the audit log and the console's settings text all walk this table, so that a new
// setting is one member and one row, and no output can leave one out. It knows nothing of
// the formats that carry the settings beyond their keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "civil_time/time.h"

namespace config {

// Name patterns (base/glob.h), in order. Wherever they are written they are one text, the
// patterns separated by commas as -protect takes them.
struct Patterns : std::vector<std::string> {
  using std::vector<std::string>::vector;
  Patterns() = default;
  // Implicit, so that base::ParseGlobList's checked list is taken as it comes.
  Patterns(std::vector<std::string> patterns) : std::vector<std::string>(std::move(patterns)) {}
};

// The patterns as one text; an empty list is the empty text.
std::string WireText(const Patterns& patterns);
// The inverse of WireText, without checking the patterns: the reader that takes them
// checks each with base::GlobProblem, so that its message can say where it was.
void FromWireText(std::string_view text, Patterns& patterns);

struct FolderSettings {
  int64_t days = 2;
  // The newest this many direct children are never deleted; 0: none is kept for that.
  int64_t keepNewest = 0;
  // Judge a folder by its whole tree rather than by its own times.
  bool deep = false;
  // Move the due items to the recycle bin rather than delete them for good.
  bool trash = false;
  // Items never deleted; with `deep`, a pattern holding a "/" is matched against the path
  // below the configured folder.
  Patterns protect = {};
  // Not a key of the rules file: the cutoff a plan was made with, which applying it keeps;
  // empty: `days` before the moment the folder's pass begins.
  std::optional<civil_time::Time> cutoff = std::nullopt;

  bool operator==(const FolderSettings&) const = default;
};

enum class SettingKind : unsigned char {
  kDays,      // a whole number, negative too (the cutoff then lies ahead)
  kCount,     // a whole number from 0
  kYesNo,     // "yes" or "no"
  kPatterns,  // name patterns separated by commas, each checked
};

template <class M>
struct Setting {
  std::string_view key;      // folder_rules.txt's and the console's
  std::string_view planKey;  // the plan's head
  std::string_view logKey;   // the audit log's "folder" line
  // The audit log leaves the member out while it is false, as its item lines do.
  bool logOmitsFalse;
  SettingKind kind;
  M FolderSettings::*member;
};

inline constexpr auto kSettings = std::tuple{
    Setting<int64_t>{"days", "days", "days", false, SettingKind::kDays, &FolderSettings::days},
    Setting<int64_t>{"keep-newest", "keep_newest", "keep_newest", false, SettingKind::kCount,
                     &FolderSettings::keepNewest},
    Setting<bool>{"deep", "deep", "deep", false, SettingKind::kYesNo, &FolderSettings::deep},
    Setting<bool>{"trash", "trash", "recycle_bin", true, SettingKind::kYesNo,
                  &FolderSettings::trash},
    Setting<Patterns>{"protect", "protect", "protect", false, SettingKind::kPatterns,
                      &FolderSettings::protect},
};
inline constexpr size_t kSettingCount = std::tuple_size_v<decltype(kSettings)>;

// Calls `visit(setting, index)` for each row, in the table's order.
template <class Visit>
constexpr void ForEachSetting(Visit&& visit) {
  [&]<size_t... I>(std::index_sequence<I...>) { (visit(std::get<I>(kSettings), I), ...); }
  (std::make_index_sequence<kSettingCount>{});
}

// The value of `setting` in `settings` as the rules file writes it: "7", "yes", "*.keep,README";
// an empty pattern list is the empty text, which no rule can give.
std::string ValueText(const Setting<int64_t>& setting, const FolderSettings& settings);
std::string ValueText(const Setting<bool>& setting, const FolderSettings& settings);
std::string ValueText(const Setting<Patterns>& setting, const FolderSettings& settings);

// "days=7 keep-newest=0 deep=no trash=no protect=": every setting, in the table's order.
std::string SettingsText(const FolderSettings& settings);

// The row whose rules-file key is `key`, if any.
std::optional<size_t> SettingIndex(std::string_view key);

// Reads `value` into row `index`'s member of `settings`; or why it is refused:
// "invalid value \"VALUE\" for KEY", and for a pattern that cannot be used
// ": pattern \"[a\": WHY" after it.
std::optional<std::string> ReadSetting(size_t index, std::string_view value,
                                       FolderSettings& settings);

}  // namespace config
