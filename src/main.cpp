// The entry point, wiring only: reads the options (which choose the command), answers
// -version and hands -check over, takes the configuration directory's lock, gathers what a
// run takes from the process and hands the command to app/, which owns the run and says
// the exit status it ends with (base/exit_status.h has the table). It decides nothing a
// command does: which options a command takes is cli/'s table, every check before sending
// is app/'s skeleton.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/check.h"
#include "base/exit_status.h"
#include "base/quote.h"
#include "base/stop_signal.h"
#include "cli/options.h"
#include "config/dir_lock.h"
#include "console/output.h"
#include "console/panic.h"
#include "console/status_line.h"
#include "version.h"

int main(int argc, char** argv) {
  console::UnbufferedStdout();

  cli::Options options;
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto parsed = cli::ParseOptions(argc > 0 ? argv[0] : "", args, &options); !parsed) {
    // NOLINTNEXTLINE(cert-err33-c): if standard error fails there is nowhere left to say so.
    std::fputs(parsed.error().text.c_str(), stderr);
    return parsed.error().exitCode;
  }
  if (options.command == cli::Command::kVersion) {
    console::PrintLine("drive-sweep " DRIVE_SWEEP_VERSION);
    return base::kExitDone;
  }
  // Before the lock: a check reads and sends nothing, and reports what a run would stop on.
  if (options.check) return app::Check(options);

  // Two runs on one directory would spend each other's rotated token and send every
  // deletion twice. The lock is held until the process ends; when the directory cannot
  // be locked at all (missing, or no lock support) the run goes on as it always did, so
  // the usual messages report what is wrong.
  const auto lock = config::DirLock::TryLock(options.configDir);
  if (lock.State() == config::DirLock::LockState::kBusy) {
    console::PrintErrorLine("another run is using the configuration directory " +
                            base::Quote(options.configDir) + "; this run did nothing");
    return base::kExitBusy;
  }
  console::EnableStatusLineOnTerminal();
  // From here a stop signal lets the run end in order, the lock released by the return.
  base::CatchStopSignals();

  app::Env env = app::ProcessEnv();
  const app::Outcome outcome = [&options, &env] {
    switch (options.command) {
      case cli::Command::kRestore:
        return app::Restore(options, env);
      case cli::Command::kList:
        return app::List(options, env);
      case cli::Command::kClean:
      case cli::Command::kPlan:
      case cli::Command::kApply:
        return app::Clean(options, env);
      case cli::Command::kVersion:
        break;  // answered before the lock
    }
    return app::Outcome{};
  }();
  if (outcome.fatal) console::Panic(*outcome.fatal, outcome.state);
  return outcome.exitStatus;
}
