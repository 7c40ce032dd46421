/*
 * Reads and writes folder settings as text by walking the settings table. Each kind of member has
 * its own overload for reading and for printing, chosen at compile time from the row's type, so a
 * new member type needs both. Readers assign the member only once the value is accepted, so a
 * refused value leaves the settings as they were.
 */
#include "config/folder_settings.h"

#include <charconv>

#include "base/glob.h"
#include "base/quote.h"

namespace config {
namespace {

// Plain decimal digits with an optional minus sign, as std::from_chars reads them whole:
// no plus, blanks, base prefixes or underscores, so that a value means one thing to every
// reader.
std::optional<int64_t> plainDecimal(std::string_view text, bool negativeAllowed) {
  // Refused before parsing, so a count rejects "-0" as well, which would otherwise read as 0.
  if (!negativeAllowed && text.starts_with('-')) return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars stops at the first character it cannot use, so "3d" yields 3 with `stop` short of
  // `end` and is refused. Empty text and numbers beyond int64_t come back in `error`.
  if (auto [stop, error] = std::from_chars(text.data(), end, value);
      error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

// For each readValue overload, nullopt means the value was stored. A string means it was refused
// and holds what to append to the message, "" when there is nothing to add.
std::optional<std::string> readValue(const Setting<int64_t>& setting, std::string_view value,
                                     FolderSettings& settings) {
  auto number = plainDecimal(value, setting.kind == SettingKind::kDays);
  if (!number) return "";
  settings.*setting.member = *number;
  return std::nullopt;
}

std::optional<std::string> readValue(const Setting<bool>& setting, std::string_view value,
                                     FolderSettings& settings) {
  if (value != "yes" && value != "no") return "";
  settings.*setting.member = value == "yes";
  return std::nullopt;
}

std::optional<std::string> readValue(const Setting<Patterns>& setting, std::string_view value,
                                     FolderSettings& settings) {
  auto patterns = base::ParseGlobList(value);
  if (!patterns) {
    return ": pattern " + base::Quote(patterns.error().pattern) + ": " + patterns.error().reason;
  }
  settings.*setting.member = std::move(*patterns);
  return std::nullopt;
}

}  // namespace

// Patterns are joined without escaping, so a comma inside one would split it in two when the text
// is read back.
std::string WireText(const Patterns& patterns) {
  std::string text;
  for (const auto& pattern : patterns) text += (text.empty() ? "" : ",") + pattern;
  return text;
}

void FromWireText(std::string_view text, Patterns& patterns) {
  patterns.clear();
  // The loop adds a piece before looking for the end, so without this an empty text would give one
  // empty pattern instead of none.
  if (text.empty()) return;
  std::string_view rest = text;
  while (true) {
    const size_t comma = rest.find(',');
    // Empty pieces are kept: "a,,b" gives three patterns, the middle one empty.
    patterns.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

std::string ValueText(const Setting<int64_t>& setting, const FolderSettings& settings) {
  return std::to_string(settings.*setting.member);
}

std::string ValueText(const Setting<bool>& setting, const FolderSettings& settings) {
  return settings.*setting.member ? "yes" : "no";
}

std::string ValueText(const Setting<Patterns>& setting, const FolderSettings& settings) {
  return WireText(settings.*setting.member);
}

std::string SettingsText(const FolderSettings& settings) {
  std::string text;
  ForEachSetting([&](const auto& setting, size_t) {
    text +=
        (text.empty() ? "" : " ") + std::string(setting.key) + "=" + ValueText(setting, settings);
  });
  return text;
}

// Compares the rules file's spelling only, so "keep-newest" is found but the plan's "keep_newest"
// is not.
std::optional<size_t> SettingIndex(std::string_view key) {
  std::optional<size_t> found;
  ForEachSetting([&](const auto& setting, size_t index) {
    if (setting.key == key) found = index;
  });
  return found;
}

// Rows differ in type, so a runtime index cannot pick one directly; each row is visited and all
// but the wanted one return at once. An index outside the table stores nothing and reports no
// refusal, so pass one that SettingIndex returned.
std::optional<std::string> ReadSetting(size_t index, std::string_view value,
                                       FolderSettings& settings) {
  std::optional<std::string> refusal;
  ForEachSetting([&](const auto& setting, size_t row) {
    if (row != index) return;
    if (auto why = readValue(setting, value, settings)) {
      refusal = "invalid value " + base::Quote(value) + " for " + std::string(setting.key) + *why;
    }
  });
  return refusal;
}

}  // namespace config
