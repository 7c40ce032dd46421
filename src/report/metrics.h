// The metrics file: a run's figures in the Prometheus text format, for a collector that
// reads files (node_exporter's textfile collector), so that a metrics system can alert
// when nightly runs stop succeeding. Every figure is a gauge about the last run; two
// timestamps (the last completion and the last success) outlive the runs that do not set
// them by being read back from the previous file. It writes nothing else and sends nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "run/events.h"
#include "run/records.h"

namespace report {

// What one run did, as far as it got. Times are wall-clock instants.
struct RunFigures {
  std::string version;
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  run::RunClose close;
  // A dry run deleted nothing, so it is no success: the last success stays as it was.
  bool dryRun = false;
};

// The two timestamps a run carries over from the file it replaces, as that file wrote them
// (seconds since the epoch); empty when it had none that reads as a number.
struct CarriedOver {
  std::optional<std::string> lastCompletion;
  std::optional<std::string> lastSuccess;
};

// The previous file's timestamps. Anything else in it, or text that is not ours, is ignored.
CarriedOver ReadCarriedOver(std::string_view previousFile);

// The whole file: every gauge with its HELP and TYPE lines, zeros included, no sample
// timestamps. The run's own end sets the last completion when it completed and the last
// success when it exited 0 and was no dry run; otherwise `previous` is kept, or 0 without
// one.
std::string MetricsText(const RunFigures& figures, const CarriedOver& previous);

// Reads the timestamps of the file at `path` (a missing or unreadable one has none), then
// replaces it atomically with this run's figures, mode 0644 whatever the umask so that a
// collector running as another user can read it.
base::Status WriteMetricsFile(const std::string& path, const RunFigures& figures);

// The metrics file as an output of the run: written once, when the run closes, whatever
// its end. A file that cannot be written is said on standard error ("metrics: ...") and
// changes nothing else: the run has ended by then.
class MetricsFile : public run::Observer {
 public:
  // The run's start is taken now. A dry run (`dryRun`) is no success.
  MetricsFile(std::string path, std::string version, bool dryRun);
  void Closed(const run::RunClose& close) override;

 private:
  std::string path_;
  std::string version_;
  bool dryRun_;
  std::chrono::system_clock::time_point start_;
};

}  // namespace report
