// The entry point: reads the options, then runs the stages of a run one after the other.
// Outcomes become exit statuses here and nowhere else: 0 at the end of a run, 1 at the end
// of a run that warned, 2 for a fatal stop or an option error, 0 for a request for help.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "clean/clean.h"
#include "cli/flags.h"
#include "sdk/client.h"
#include "util/panic.h"
#include "util/warn.h"

int main(int argc, char** argv) {
  util::UnbufferedStdout();

  cli::FlagSet flags(argc > 0 ? argv[0] : "");
  std::string baseDir;
  int64_t daysAgo;
  flags.String(&baseDir, "src", "./", "Config directory");
  flags.Int64(&daysAgo, "days", 2, "Days");

  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Arguments left after the options are ignored.
  if (auto parsed = flags.Parse(args); !parsed) {
    // NOLINTNEXTLINE(cert-err33-c): if standard error fails there is nowhere left to say so.
    std::fputs(parsed.error().text.c_str(), stderr);
    return parsed.error().exitCode;
  }

  auto client = sdk::NewAliyunDrive(baseDir);
  client.Init();
  clean::Run(client, daysAgo);
  // The run got to its end, but something the user must act on went wrong on the way.
  return util::WarningCount() > 0 ? 1 : 0;
}
