// The entry point: reads the options, then runs the stages of a run one after the other.
// Outcomes become exit statuses here and nowhere else: 0 at the end of a run, 2 for a
// fatal stop or an option error, 0 for a request for help.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.h"
#include "util/panic.h"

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
    std::fputs(parsed.error().text.c_str(), stderr);
    return parsed.error().exitCode;
  }

  // TODO(next issues): sign in and clean, in this order:
  //   auto client = sdk::NewAliyunDrive(baseDir);
  //   client.Init();
  //   the cleaning stage, with client and daysAgo.
  return 0;
}
