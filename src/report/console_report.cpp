/*
 * Turns a run's events into the text a person reads on the console. The free functions only build
 * strings; the observer methods at the end pass text to the console, so wording and printing can
 * change apart. Due items go out as report lines, warnings through Warn and the closing summary
 * through PrintErrorLine. Progress is a status that each step replaces, from listing through
 * deleting, until FolderDone clears it.
 */
#include "report/console_report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "base/quote.h"
#include "console/output.h"
#include "console/status_line.h"
#include "console/warn.h"

namespace report {
namespace {

// Only a count of exactly 1 takes the singular, so zero reads "0 items".
std::string plural(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string statusPrefix(std::string_view folder) { return "folder " + base::Quote(folder) + ": "; }

}  // namespace

std::string ReportLine(const DueItem& item) {
  // An item selected for its update time alone may lack a creation time; it prints as the
  // earliest time the format knows rather than as nothing, so the columns stay aligned.
  std::string created = item.createdAt ? item.createdAt->ReportText() : "01/Jan/0001 00:00:00";
  // The width of 15 is a minimum: a longer number widens its column instead of losing digits. The
  // longest int64 takes 20 characters with its sign, plus the terminating null.
  char size[32];
  // NOLINTNEXTLINE(cert-err33-c): 32 bytes hold any int64 in 15 columns, so nothing is cut.
  std::snprintf(size, sizeof size, "%15" PRId64, item.size);
  return created + '\t' + size + '\t' + run::ShownName(item);
}

std::string CapWarning(std::string_view folder, int64_t due, int64_t maxDelete) {
  return "folder " + base::Quote(folder) + " left alone: its " +
         plural(due, "old item", "old items") + " would take this run past -max-delete " +
         std::to_string(maxDelete);
}

std::string NotListedWarning(std::string_view folder, std::string_view error) {
  return "folder " + base::Quote(folder) + " left alone: " + std::string(error);
}

std::string KeptWholeWarning(std::string_view folder, std::string_view path,
                             std::string_view reason) {
  return "folder " + base::Quote(path) + " in folder " + base::Quote(folder) +
         " kept whole: " + std::string(reason);
}

std::string RefusalWarning(const DueItem& item, std::string_view error) {
  return "could not delete " + base::Quote(run::ShownName(item)) + " (" +
         base::Quote(item.fileId) + "): " + std::string(error);
}

std::string NoBatchWarning(std::string_view error) {
  return "the service has no batch address (" + std::string(error) +
         "); going on one item per request";
}

std::string RestoreRefusalWarning(const DueItem& item, std::string_view error) {
  return "could not restore " + base::Quote(run::ShownName(item)) + ": " + std::string(error);
}

// Reads the tally's items and bytes, the planned amounts, where RunSummary reads what was deleted.
std::string DryRunSummary(const Tally& tally) {
  return "dry run: a real run would have deleted " + plural(tally.items, "item", "items") + " (" +
         SizeText(tally.bytes) + "); nothing was deleted";
}

// Below 1024 the count is exact, and a negative size reads as "0 bytes". Above that, one decimal
// is kept: 1536 gives 15 tenths, so "1.5 KiB".
std::string SizeText(int64_t bytes) {
  if (bytes < 1024) return plural(bytes < 0 ? 0 : bytes, "byte", "bytes");
  static constexpr std::string_view kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Tenths of the unit, rounded half up. A long double holds every int64 exactly.
  const auto tenths = [bytes](int power) {
    // ldexp divides by 1024 to the given power, and the tenths are rounded once, as an integer, so
    // both printed digits come from the same rounding.
    return std::llround(std::ldexp(static_cast<long double>(bytes), -10 * power) * 10);
  };
  // 1048575 bytes is 10240 tenths of a KiB after rounding, so it moves on and reads "1.0 MiB". The
  // bound of 6 keeps the index inside kUnits; the largest int64 ends there as "8.0 EiB".
  int power = 1;
  // 1023.96 KiB would round to "1024.0 KiB": such a size reads as the next unit.
  while (power < 6 && tenths(power) >= 10240) ++power;
  const long long value = tenths(power);
  return std::to_string(value / 10) + "." + std::to_string(value % 10) + " " +
         std::string(kUnits[power - 1]);
}

std::string RunSummary(const Tally& tally, int64_t seconds) {
  const std::string in = " in " + console::ClockDuration(seconds);
  const std::string moved = "moved " + plural(tally.trashed, "item", "items") + " (" +
                            SizeText(tally.trashedBytes) + ") to the recycle bin";
  // The deleted totals include the moves to the bin, so these are the items deleted for good. With
  // 5 deleted, 2 of them trashed, the line says 3 deleted and 2 moved.
  const int64_t gone = tally.deleted - tally.trashed;
  const int64_t goneBytes = tally.deletedBytes - tally.trashedBytes;
  std::string line;
  // The restore wording needs something restored and nothing deleted. A run that did neither falls
  // through to "deleted 0 items (0 bytes)".
  if (tally.restored != 0 && tally.deleted == 0) {
    line = "restored " + plural(tally.restored, "item", "items") + " (" +
           SizeText(tally.restoredBytes) + ") from the recycle bin" + in;
  } else if (tally.trashed == 0) {
    line = "deleted " + plural(tally.deleted, "item", "items") + " (" +
           SizeText(tally.deletedBytes) + ")" + in;
  } else if (gone == 0) {
    line = moved + in + "; they still use the drive's space until the bin is emptied";
  } else {
    line = "deleted " + plural(gone, "item", "items") + " (" + SizeText(goneBytes) + ") and " +
           moved + in + "; the moved ones still use the drive's space until the bin is emptied";
  }
  // The refused and left-alone counts follow whichever form was chosen above, and zero counts are
  // left out.
  if (tally.refused != 0) line += "; " + std::to_string(tally.refused) + " refused";
  if (tally.leftAlone != 0) {
    line += "; " + plural(tally.leftAlone, "folder", "folders") + " left alone";
  }
  return line;
}

void ReportLines::ItemDue(std::string_view, const DueItem& item, int64_t, int64_t) {
  console::PrintLine(ReportLine(item));
}

void StatusReport::ListingStarted(std::string_view folder) {
  console::ShowStatus(statusPrefix(folder) + "listing...");
}

void StatusReport::PageListed(std::string_view folder, int64_t pages, int64_t items) {
  console::ShowStatus(statusPrefix(folder) + "listing, " + plural(pages, "page", "pages") + ", " +
                      plural(items, "item", "items") + " so far");
}

void StatusReport::ItemDue(std::string_view folder, const DueItem&, int64_t index, int64_t count) {
  // A dry run deletes nothing, so a countdown would be false; the listing status stays until
  // FolderDone.
  if (dryRun_) return;
  // One request a second: this one and every later one of the folder.
  console::ShowStatus(statusPrefix(folder) + "deleting " + std::to_string(index) + " of " +
                      std::to_string(count) + ", " + console::ClockDuration(count - index + 1) +
                      " left");
}

void StatusReport::FolderDone(std::string_view) { console::ClearStatus(); }

void WarningLines::Warned(std::string_view text) { console::Warn(text); }

void DryRunSummaryLine::RunEnded(const Tally& tally) {
  console::PrintErrorLine(DryRunSummary(tally));
}

void RunSummaryLine::RunEnded(const Tally& tally) {
  // The elapsed time is asked for here, when the run has ended, so it covers the run up to its
  // summary.
  console::PrintErrorLine(RunSummary(tally, elapsedSeconds_()));
}

}  // namespace report
