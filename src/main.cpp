// The entry point: reads the options, then runs the stages of a run one after the other.
// Outcomes become exit statuses here and nowhere else: 0 at the end of a run, 1 at the end
// of a run that warned, 2 for a fatal stop or an option error, 3 when another run holds
// the configuration directory, 0 for a request for help or the version.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "clean/clean.h"
#include "cli/flags.h"
#include "drive/client.h"
#include "config/dir_lock.h"
#include "console/output.h"
#include "console/quote.h"
#include "console/status_line.h"
#include "console/warn.h"
#include "version.h"

int main(int argc, char** argv) {
  console::UnbufferedStdout();

  cli::FlagSet flags(argc > 0 ? argv[0] : "");
  std::string baseDir;
  int64_t daysAgo;
  clean::Options cleaning;
  bool showVersion;
  flags.String(&baseDir, "src", "./", "Config directory");
  flags.Int64(&daysAgo, "days", 2, "Days");
  flags.Bool(&cleaning.dryRun, "dry-run", false,
             "List and report what would be deleted, but delete nothing");
  flags.Int64(&cleaning.maxDelete, "max-delete", -1,
              "Delete at most this many items in one run; -1 for no limit");
  flags.Bool(&showVersion, "version", false, "Print the version and exit");

  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Arguments left after the options are ignored.
  if (auto parsed = flags.Parse(args); !parsed) {
    // NOLINTNEXTLINE(cert-err33-c): if standard error fails there is nowhere left to say so.
    std::fputs(parsed.error().text.c_str(), stderr);
    return parsed.error().exitCode;
  }
  if (showVersion) {
    console::PrintLine("drive-sweep " DRIVE_SWEEP_VERSION);
    return 0;
  }

  // Two runs on one directory would spend each other's rotated token and send every
  // deletion twice. The lock is held until the process ends; when the directory cannot
  // be locked at all (missing, or no lock support) the run goes on as it always did, so
  // the usual messages report what is wrong.
  const auto lock = config::DirLock::TryLock(baseDir);
  if (lock.State() == config::DirLock::Outcome::kBusy) {
    console::PrintErrorLine("another run is using the configuration directory " +
                         console::Quote(baseDir) + "; this run did nothing");
    return 3;
  }

  console::EnableStatusLineOnTerminal();
  auto client = drive::NewAliyunDrive(baseDir);
  client.Init();
  clean::Run(client, daysAgo, cleaning);
  console::ClearStatus();
  // The run got to its end, but something the user must act on went wrong on the way.
  return console::WarningCount() > 0 ? 1 : 0;
}
