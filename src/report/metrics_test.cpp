/*
 * Checks the text of the metrics file, the rules for its two lasting timestamps and the way it is
 * replaced on disk. The first two tests call MetricsText on a fixed run from figures() and read
 * single values back with sample(), so no real clock is involved. The last test writes twice to a
 * temporary directory, then lets promtool judge the result where it is installed.
 */
#include "report/metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace report {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The 250 ms make a lost fraction visible. With the 61.5 s that figures() adds, the run ends at
// 1700000061.750, the value the tests below look for.
const std::chrono::system_clock::time_point kStart{1'700'000'000'250ms};

// Counts not set here keep their defaults, which is how the zero for refused items is tested.
RunFigures figures(int exitStatus, bool completed) {
  RunFigures run;
  run.version = "1.2.3";
  run.start = kStart;
  run.end = kStart + 61'500ms;
  run.close.exitStatus = exitStatus;
  run.close.completed = completed;
  run.close.tally.deleted = 5;
  run.close.tally.deletedBytes = 786'432'000;
  run.close.requests = 9;
  return run;
}

// Finds a sample without labels. The leading line feed keeps the name inside a HELP or TYPE line
// from matching, and the trailing space keeps a longer name from matching. The 2 added to the
// name's length skips those two characters.
std::string sample(const std::string& text, const std::string& name) {
  const auto at = text.find("\n" + name + " ");
  if (at == std::string::npos) return "(none)";
  const auto from = at + name.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

TEST(MetricsTest, EveryGaugeHasHelpTypeAndOneSampleWithoutTimestamp) {
  const std::string text = MetricsText(figures(0, true), {});
  for (const char* name :
       {"drive_sweep_last_run_start_timestamp_seconds",
        "drive_sweep_last_run_end_timestamp_seconds", "drive_sweep_last_run_duration_seconds",
        "drive_sweep_last_run_exit_status", "drive_sweep_last_run_deleted_items",
        "drive_sweep_last_run_deleted_bytes", "drive_sweep_last_run_moved_to_bin_items",
        "drive_sweep_last_run_moved_to_bin_bytes", "drive_sweep_last_run_restored_items",
        "drive_sweep_last_run_restored_bytes", "drive_sweep_last_run_refused_items",
        "drive_sweep_last_run_folders_left_alone", "drive_sweep_last_run_requests",
        "drive_sweep_last_run_retries", "drive_sweep_last_run_dry_run",
        "drive_sweep_last_completion_timestamp_seconds",
        "drive_sweep_last_success_timestamp_seconds", "drive_sweep_build_info"}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(text, HasSubstr(std::string("# HELP ") + name + " "));
    EXPECT_THAT(text, HasSubstr(std::string("# TYPE ") + name + " gauge\n"));
  }
  // sample() returns everything up to the line's end, so a timestamp after the value would make
  // these comparisons fail.
  EXPECT_EQ(sample(text, "drive_sweep_last_run_start_timestamp_seconds"), "1700000000.250");
  EXPECT_EQ(sample(text, "drive_sweep_last_run_end_timestamp_seconds"), "1700000061.750");
  EXPECT_EQ(sample(text, "drive_sweep_last_run_duration_seconds"), "61.500");
  EXPECT_EQ(sample(text, "drive_sweep_last_run_deleted_bytes"), "786432000");
  EXPECT_EQ(sample(text, "drive_sweep_last_run_refused_items"), "0");
  EXPECT_THAT(text, HasSubstr("\ndrive_sweep_build_info{version=\"1.2.3\"} 1\n"));
}

// Which run sets which of the two lasting timestamps, and which keeps the previous file's.
TEST(MetricsTest, LastCompletionAndSuccessAreCarriedOverUnlessThisRunSetsThem) {
  // The earlier run succeeded, so both timestamps hold its end, and a case that keeps them can be
  // told from one that sets them.
  const std::string previous = MetricsText(figures(0, true), {});
  const CarriedOver carried = ReadCarriedOver(previous);
  ASSERT_EQ(carried.lastSuccess, "1700000061.750");
  ASSERT_EQ(carried.lastCompletion, "1700000061.750");

  // In the expected values 1700000161.750 is the later run's own end, 100 s after the first, and
  // 1700000061.750 is the carried one. The warned run and the dry run part the two: each
  // completes, but neither is a success.
  struct Case {
    const char* name;
    int exitStatus;
    bool completed;
    bool dryRun;
    const char* completion;
    const char* success;
  } cases[] = {
      {"success", 0, true, false, "1700000161.750", "1700000161.750"},
      {"warned", 1, true, false, "1700000161.750", "1700000061.750"},
      {"fatal stop", 2, false, false, "1700000061.750", "1700000061.750"},
      {"stopped by SIGTERM", 143, false, false, "1700000061.750", "1700000061.750"},
      {"dry run", 0, true, true, "1700000161.750", "1700000061.750"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFigures later = figures(c.exitStatus, c.completed);
    later.start += 100s;
    later.end += 100s;
    later.dryRun = c.dryRun;
    const std::string text = MetricsText(later, carried);
    EXPECT_EQ(sample(text, "drive_sweep_last_completion_timestamp_seconds"), c.completion);
    EXPECT_EQ(sample(text, "drive_sweep_last_success_timestamp_seconds"), c.success);
    EXPECT_EQ(sample(text, "drive_sweep_last_run_dry_run"), c.dryRun ? "1" : "0");
  }
  // Without a previous file, and from text that is not a number, nothing is carried.
  const std::string first = MetricsText(
      figures(2, false), ReadCarriedOver("drive_sweep_last_success_timestamp_seconds NaN\n"
                                         "drive_sweep_last_completion_timestamp_seconds 12 34\n"));
  // "NaN" parses but is not finite, and "12 34" has text left after the number, so neither is
  // carried. The run did not complete and sets neither timestamp itself, which leaves 0.
  EXPECT_EQ(sample(first, "drive_sweep_last_success_timestamp_seconds"), "0");
  EXPECT_EQ(sample(first, "drive_sweep_last_completion_timestamp_seconds"), "0");
}

TEST(MetricsTest, FileIsReplacedWholeReadableAndKeepsTheLastSuccess) {
  support::TempDir dir;
  const std::string path = dir.Path() + "/drive_sweep.prom";
  // Under this mask a file created with 0644 would end up as 0600, so the mode check below shows
  // that the umask does not count.
  const mode_t oldMask = ::umask(077);
  ASSERT_TRUE(WriteMetricsFile(path, figures(0, true)));
  RunFigures failed = figures(2, false);
  failed.end += 1h;
  // This run did not complete, so the success found afterwards can only have been read from the
  // file the first write left.
  const auto written = WriteMetricsFile(path, failed);
  ::umask(oldMask);
  ASSERT_TRUE(written) << written.error().text;

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(sample(text, "drive_sweep_last_run_exit_status"), "2");
  EXPECT_EQ(sample(text, "drive_sweep_last_success_timestamp_seconds"), "1700000061.750");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";

  // What a collector would say of it.
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
    // The checks above have run by now; the skip leaves out what promtool would say.
    GTEST_SKIP() << "promtool is not installed";
  }
  // Standard error is joined to the pipe so that complaints printed there are caught in `said`.
  const std::string check = "promtool check metrics < '" + path + "' 2>&1";
  std::FILE* pipe = ::popen(check.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << said;
  // Silence is asked for as well as exit status 0, so a remark that does not change the status
  // fails the test too.
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace report
