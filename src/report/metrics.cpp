/*
 * Turns the figures of a finished run into Prometheus gauges and replaces the previous metrics
 * file with them. MetricsFile notes the start when it is constructed, and Closed adds the end and
 * hands both to WriteMetricsFile. That function must read the old file before replacing it,
 * because the last completion and last success are stored nowhere else here. ReadCarriedOver picks
 * those two out, and MetricsText decides for each whether this run's end or the carried value is
 * written.
 */
#include "report/metrics.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/atomic_write.h"
#include "base/write_all.h"
#include "console/output.h"

namespace report {
namespace {

// These two names are used for writing in MetricsText and for finding the lines again in
// ReadCarriedOver. After a rename the old file's value is no longer found, and the gauge shows 0
// until a run sets it anew.
constexpr std::string_view kLastCompletion = "drive_sweep_last_completion_timestamp_seconds";
constexpr std::string_view kLastSuccess = "drive_sweep_last_success_timestamp_seconds";
// Our file is under 3 kB; something far larger in its place is not ours to read through.
constexpr std::size_t kLargestPrevious = std::size_t{1} << 20;

// Milliseconds as seconds with three decimals; a negative count (a clock set back during
// the run) as 0.
std::string seconds(int64_t ms) {
  // Clamped before the split, since both the quotient and the remainder of a negative count are
  // negative: -1500 would print as "-1.-500".
  if (ms < 0) ms = 0;
  char text[32];
  // NOLINTNEXTLINE(cert-err33-c): an int64 and three digits always fit.
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

// Seconds since the epoch to the millisecond, as the exposition format's floats.
std::string epochSeconds(std::chrono::system_clock::time_point when) {
  // The cast cuts off what is finer than a millisecond; it does not round.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  return seconds(ms);
}

// The caller subtracts the instants before this cuts to milliseconds, so the result can differ by
// 0.001 from the difference of the two printed timestamps: from 10.0009 to 11.0001 is 0.999,
// though they print as 10.000 and 11.000.
std::string durationSeconds(std::chrono::system_clock::duration length) {
  return seconds(std::chrono::duration_cast<std::chrono::milliseconds>(length).count());
}

// A label value: backslash, double quote and line feed escaped.
std::string labelValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A backslash or quote gets a backslash in front and is then appended below like other
    // characters. A line feed is replaced altogether, so it must skip that append.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// A sample value we wrote earlier: a plain decimal, nothing the format would read otherwise.
bool isNumber(std::string_view text) {
  double value = 0;
  // from_chars does not depend on the locale, and it stops at the first character it cannot use,
  // so the end pointer has to be checked: "12 34" stops at the space and, in fixed format, "1e9"
  // stops at the e. It does accept "nan" and "inf", which is why isfinite is tested too.
  const auto parsed =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return !text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() &&
         std::isfinite(value);
}

// `name` must come without its labels, because the HELP and TYPE lines take the bare name; the
// labels, braces included, go on the sample line alone.
void gauge(std::string& out, std::string_view name, std::string_view help, std::string_view value,
           std::string_view labels = {}) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" gauge\n");
  out.append(name).append(labels).append(" ").append(value).append("\n");
}

}  // namespace

CarriedOver ReadCarriedOver(std::string_view previousFile) {
  CarriedOver carried;
  while (!previousFile.empty()) {
    // Without a final line feed `end` is npos: substr then takes the whole rest as the last line,
    // and the empty remainder ends the loop.
    const auto end = previousFile.find('\n');
    std::string_view line = previousFile.substr(0, end);
    previousFile =
        end == std::string_view::npos ? std::string_view() : previousFile.substr(end + 1);
    for (auto [name, slot] : {std::pair{kLastCompletion, &carried.lastCompletion},
                              std::pair{kLastSuccess, &carried.lastSuccess}}) {
      // The character after the name must be a space, so a longer name with the same beginning
      // does not match. The size test has to come before the index, as the line may end right
      // after the name. HELP and TYPE lines begin with "#" and drop out here.
      if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ' ') {
        continue;
      }
      const std::string_view value = line.substr(name.size() + 1);
      // The text is kept as written instead of being converted, so a timestamp passes through many
      // runs without losing digits. If a name occurs twice, the last value that is a number wins.
      if (isNumber(value)) *slot = std::string(value);
    }
  }
  return carried;
}

std::string MetricsText(const RunFigures& figures, const CarriedOver& previous) {
  const std::string ended = epochSeconds(figures.end);
  // A run that completed with warnings still counts here, but not as a success below: exit status
  // 1 moves the last completion forward and keeps the last success.
  const std::string completion =
      figures.close.completed ? ended : previous.lastCompletion.value_or("0");
  const std::string success =
      figures.close.completed && figures.close.exitStatus == 0 && !figures.dryRun
          ? ended
          : previous.lastSuccess.value_or("0");
  // `value` owns its text because it is built from temporaries; the two views point to literals
  // and constants that outlive the array.
  struct Gauge {
    std::string_view name;
    std::string_view help;
    std::string value;
  };
  // `deleted` and `deletedBytes` include what went to the recycle bin, so the binned share is
  // subtracted for the two deleted gauges. With 5 deleted, 2 of them trashed, the file says 3
  // deleted and 2 moved to the bin, and no item is counted twice.
  const Gauge gauges[] = {
      {"drive_sweep_last_run_start_timestamp_seconds",
       "When the last run started, in seconds since the epoch.", epochSeconds(figures.start)},
      {"drive_sweep_last_run_end_timestamp_seconds",
       "When the last run ended, in seconds since the epoch.", ended},
      {"drive_sweep_last_run_duration_seconds", "How long the last run took.",
       durationSeconds(figures.end - figures.start)},
      {"drive_sweep_last_run_exit_status", "The last run's exit status.",
       std::to_string(figures.close.exitStatus)},
      {"drive_sweep_last_run_deleted_items", "Items the last run deleted.",
       std::to_string(figures.close.tally.deleted - figures.close.tally.trashed)},
      {"drive_sweep_last_run_deleted_bytes", "Bytes of the items the last run deleted.",
       std::to_string(figures.close.tally.deletedBytes - figures.close.tally.trashedBytes)},
      {"drive_sweep_last_run_moved_to_bin_items",
       "Items the last run moved to the recycle bin, apart from those it deleted.",
       std::to_string(figures.close.tally.trashed)},
      {"drive_sweep_last_run_moved_to_bin_bytes",
       "Bytes of the items the last run moved to the recycle bin.",
       std::to_string(figures.close.tally.trashedBytes)},
      {"drive_sweep_last_run_restored_items",
       "Items the last run put back from the recycle bin (-restore).",
       std::to_string(figures.close.tally.restored)},
      {"drive_sweep_last_run_restored_bytes",
       "Bytes of the items the last run put back from the recycle bin.",
       std::to_string(figures.close.tally.restoredBytes)},
      {"drive_sweep_last_run_refused_items",
       "Items whose deletion, or with -restore whose return, the service refused in the last "
       "run.",
       std::to_string(figures.close.tally.refused)},
      {"drive_sweep_last_run_folders_left_alone", "Folders the last run left alone whole.",
       std::to_string(figures.close.tally.leftAlone)},
      {"drive_sweep_last_run_requests", "Requests the last run sent to the drive service.",
       std::to_string(figures.close.requests)},
      {"drive_sweep_last_run_retries", "Requests the last run tried again.",
       std::to_string(figures.close.retries)},
      {"drive_sweep_last_run_dry_run",
       "1 when the last run was a dry run, which deleted nothing and left the last success "
       "as it was; else 0.",
       figures.dryRun ? "1" : "0"},
      {kLastCompletion,
       "When a run last got to its end, warnings or not, in seconds since the epoch; 0: never.",
       completion},
      {kLastSuccess,
       "When a run last ended with exit status 0, in seconds since the epoch; 0: never.", success},
  };
  std::string out;
  for (const Gauge& g : gauges) gauge(out, g.name, g.help, g.value);
  // Written apart from the array because it carries a label. The value is a constant 1; the
  // information is in the label, whose text must be escaped.
  gauge(out, "drive_sweep_build_info", "The version of the program that wrote this file.", "1",
        "{version=\"" + labelValue(figures.version) + "\"}");
  return out;
}

base::Status WriteMetricsFile(const std::string& path, const RunFigures& figures) {
  CarriedOver previous;
  // A previous file that cannot be read carries nothing over; this run's figures still go
  // out, and the collector alerting on an old success is what the file is for.
  // O_NONBLOCK: a FIFO in the file's place must not hold the run's end.
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd >= 0) {
    if (auto text = base::ReadAll(fd, kLargestPrevious); text) previous = ReadCarriedOver(*text);
    (void)::close(fd);  // read-only: nothing to lose
  }
  return base::WriteFileAtomic(path, MetricsText(figures, previous), 0644);
}

// Construct this as the run starts: the start timestamp and the duration both count from here.
MetricsFile::MetricsFile(std::string path, std::string version, bool dryRun)
    : path_(std::move(path)),
      version_(std::move(version)),
      dryRun_(dryRun),
      start_(std::chrono::system_clock::now()) {}

void MetricsFile::Closed(const run::RunClose& close) {
  // Both instants come from the wall clock, so if it is set back during the run the end lies
  // before the start and the duration is written as 0.000.
  const RunFigures figures{version_, start_, std::chrono::system_clock::now(), close, dryRun_};
  if (auto written = WriteMetricsFile(path_, figures); !written) {
    console::PrintErrorLine("metrics: " + written.error().text);
  }
}

}  // namespace report
