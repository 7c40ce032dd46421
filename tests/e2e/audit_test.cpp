// The outputs added for unattended use, end to end: the audit log (-log) against what the
// run printed and what the service saw, folder finding (-list), and the status line and
// closing summary only for a person watching both outputs. The log's own byte format is
// read back with an independent JSON parser, never with the tool's codec.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "version.h"

namespace e2e {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Exactly three fractional digits, then Z or a numeric offset: a time in whole seconds does not
// match.
const std::regex kLocalTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");

// Age is what makes an item due in these tests: 3 or 9 days is old enough under the 2 days the log
// reports, and 0 is not.
json item(std::string id, int64_t ageDays, int64_t size = 1, std::string type = "file") {
  return Item(std::move(id)).AgeDays(ageDays).Size(size).Type(std::move(type));
}

// Every line starts with "time", "run" and "event", the time local with milliseconds.
void expectHeads(const std::vector<nlohmann::ordered_json>& lines) {
  for (const auto& line : lines) {
    // ordered_json keeps the keys as the file has them, so this checks their order and not just
    // their presence.
    std::vector<std::string> keys;
    for (auto it = line.begin(); it != line.end() && keys.size() < 3; ++it)
      keys.push_back(it.key());
    EXPECT_THAT(keys, ElementsAre("time", "run", "event")) << line.dump();
    // A missing key reads as an empty string, which fails the match and prints the line instead of
    // throwing.
    EXPECT_TRUE(std::regex_match(line.value("time", ""), kLocalTime)) << line.dump();
    // The form of a random (version 4) UUID: the 4 is its version digit and [89ab] its variant.
    EXPECT_TRUE(std::regex_match(
        line.value("run", ""),
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << line.dump();
  }
}

// Searches the raw text and not the parsed records, so a token is found whatever field it sits in.
// The token the run started with is added to those the account lists.
void expectNoToken(Harness& h, const std::filesystem::path& log) {
  const std::string text = ReadFileText(log);
  auto tokens = h.Account().Tokens();
  tokens.push_back(kToken);
  for (const auto& token : tokens) {
    EXPECT_EQ(text.find(token), std::string::npos) << "a token in the audit log";
  }
}

// The file IDs of the log's item records of one kind, in order.
std::vector<std::string> itemIds(const std::vector<nlohmann::ordered_json>& lines,
                                 const std::string& event) {
  std::vector<std::string> ids;
  for (const auto& line : lines) {
    if (line["event"] == event) ids.push_back(line["file_id"]);
  }
  return ids;
}

// The cap of 3 is worked through folder by folder. f1 asks for a and b, which makes 2; f2 would
// add 2 and reach 4, so it is left alone; f3 adds 1 and just fits. The refused b must count
// towards the cap, or f2 would fit as well.
TEST(AuditLog, RecordsTheRunAsTheReportAndTheServiceSawIt) {
  auto a = SampleAccount({{"f1", {item("a", 9, 10240), item("fresh", 0), item("b", 3, 7)}},
                          {"f2", {item("c1", 9), item("c2", 9)}},
                          {"f3", {item("d", 9, 5), nullptr}}});
  // Only the deletion of b fails, so the run has to carry on past a refusal.
  a["fail"] = {{"/v3/file/delete b", {500, "Internal Server Error"}}};
  // The created time carries the offset the service wrote, unchanged in the log.
  a["folders"]["f1"][0]["created_at"] = "2020-01-02T03:04:05.678+08:00";
  // Fixed times replace the relative age, so the log can be compared with exact strings. The
  // update time has no fraction, which shows that none is added.
  a["folders"]["f1"][0].erase("age_days");
  a["folders"]["f1"][0]["updated_at"] = "2020-01-02T03:04:05+08:00";
  Harness h(a, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1,f2,f3");
  const auto log = h.ConfigDir().parent_path() / "audit.jsonl";

  // A zone with a half-hour offset, so code that handled whole hours only would fail the +05:30
  // checks.
  auto r = h.Run({"-log", log.string(), "-max-delete", "3"}, "Asia/Kolkata");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  auto lines = ReadLog(log);
  expectHeads(lines);
  expectNoToken(h, log);
  // The second folder record is followed by left_alone and no item records: the cap spares a
  // folder whole, not in part.
  EXPECT_THAT(Events(lines), ElementsAre("start", "folder", "deleted", "refused", "folder",
                                         "left_alone", "folder", "deleted", "end"));
  for (const auto& line : lines) EXPECT_EQ(line["run"], lines[0]["run"]);
  EXPECT_TRUE(lines[0]["time"].get<std::string>().ends_with("+05:30"));

  EXPECT_EQ(lines[0]["version"], DRIVE_SWEEP_VERSION);
  EXPECT_EQ(lines[0]["src"], h.ConfigDir().string());
  EXPECT_EQ(lines[0]["days"], 2);
  EXPECT_TRUE(std::regex_match(lines[0]["cutoff"].get<std::string>(), kLocalTime));
  EXPECT_TRUE(lines[0]["cutoff"].get<std::string>().ends_with("+05:30"));
  EXPECT_EQ(lines[0]["dry_run"], false);
  EXPECT_EQ(lines[0]["max_delete"], 3);

  EXPECT_EQ(lines[1]["folder"], "f1");
  // The fresh item is listed but not due, and the due bytes are 10240 + 7 = 10247, with b counted
  // before its deletion is refused.
  EXPECT_EQ(lines[1]["listed"], 3);
  EXPECT_EQ(lines[1]["due"], 2);
  EXPECT_EQ(lines[1]["due_bytes"], 10247);
  const auto& deletedA = lines[2];
  EXPECT_EQ(deletedA["folder"], "f1");
  EXPECT_EQ(deletedA["drive_id"], kDrive);
  EXPECT_EQ(deletedA["name"], "a.bin");
  EXPECT_EQ(deletedA["type"], "file");
  EXPECT_EQ(deletedA["size"], 10240);
  EXPECT_EQ(deletedA["created_at"], "2020-01-02T03:04:05.678+08:00");
  EXPECT_EQ(deletedA["updated_at"], "2020-01-02T03:04:05+08:00");
  EXPECT_FALSE(deletedA.contains("error"));
  // The log and the warning on standard error must give the same reason.
  EXPECT_EQ(lines[3]["error"], "500 Internal Server Error");
  EXPECT_THAT(r.err, HasSubstr("(\"b\"): 500 Internal Server Error\n"));
  EXPECT_EQ(lines[5]["folder"], "f2");
  EXPECT_EQ(lines[5]["due"], 2);
  EXPECT_EQ(lines[5]["max_delete"], 3);

  // The log, the report lines and the service agree on what was asked and what was done.
  EXPECT_EQ(itemIds(lines, "deleted"), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(itemIds(lines, "refused"), (std::vector<std::string>{"b"}));
  // Deletions shows what was asked for, with the refused b among it, while DeleteCounts shows only
  // what was carried out. c1 and c2 appear in neither.
  EXPECT_EQ(Deletions(h), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(h.Account().DeleteCounts(), (std::map<std::string, int>{{"a", 1}, {"d", 1}}));
  // b.bin is reported although its deletion was refused: a report line tells of the request, not
  // of its success.
  EXPECT_EQ(ReportNames(r.out), ReportNames(kSignIn) + "a.bin\nb.bin\nd.bin\nDone!\n");

  const auto& end = lines.back();
  EXPECT_EQ(end["exit_status"], 1);
  EXPECT_EQ(end["deleted"], 2);
  // a and d only: 10240 + 5 = 10245. The 7 bytes of the refused b are left out.
  EXPECT_EQ(end["deleted_bytes"], 10245);
  EXPECT_EQ(end["refused"], 1);
  EXPECT_EQ(end["left_alone"], 1);
  // The run's own count must equal the number of requests the service received.
  EXPECT_EQ(end["requests"], h.Requests().size());
  EXPECT_TRUE(end["seconds"].is_number());
  EXPECT_GE(end["seconds"].get<double>(), 0);
}

TEST(AuditLog, ADryRunAndARealRunAppendToOneLog) {
  Harness h(SampleAccount({{"f", {item("old", 9, 3), item("fresh", 0)}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  const auto log = h.ConfigDir().parent_path() / "audit.jsonl";

  // The two runs spell the option differently, with two dashes and an equals sign here and one
  // dash and a separate value below, so both forms are covered.
  auto dry = h.Run({"-dry-run", "--log=" + log.string()});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  auto real = h.Run({"-log", log.string()});
  EXPECT_EQ(real.exitCode, 0) << real.err;
  // With no terminal, the log changes nothing of what a run prints.
  EXPECT_EQ(real.err, "");

  auto lines = ReadLog(log);
  expectHeads(lines);
  expectNoToken(h, log);
  // The second run's records follow the first's, so opening an existing log must not truncate it.
  EXPECT_THAT(Events(lines), ElementsAre("start", "folder", "would_delete", "end", "start",
                                         "folder", "deleted", "end"));
  EXPECT_EQ(lines[0]["dry_run"], true);
  EXPECT_EQ(lines[0]["retries"], 0);
  EXPECT_EQ(lines[0]["timeout"], "1m0s");
  EXPECT_EQ(lines[4]["dry_run"], false);
  // The run ID ties a start to its end; it is shared within a run and differs between runs, which
  // is how a reader tells them apart in one file.
  EXPECT_EQ(lines[0]["run"], lines[3]["run"]);
  EXPECT_EQ(lines[4]["run"], lines[7]["run"]);
  EXPECT_NE(lines[0]["run"], lines[4]["run"]);
  EXPECT_EQ(lines[2]["file_id"], "old");
  EXPECT_EQ(lines[3]["deleted"], 0);
  // Sign-in, user lookup and one listing make 3; the real run below sends one deletion more and so
  // counts 4.
  EXPECT_EQ(lines[3]["requests"], 3);
  EXPECT_EQ(lines[7]["deleted"], 1);
  EXPECT_EQ(lines[7]["deleted_bytes"], 3);
  EXPECT_EQ(lines[7]["requests"], 4);
  EXPECT_EQ(Deletions(h), (std::vector<std::string>{"old"}));

  struct stat info {};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  // Readable and writable by the owner alone; the mask drops the file type bits.
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST(AuditLog, ALogThatCannotBeOpenedStopsTheRunBeforeAnything) {
  struct Case {
    const char* name;
    const char* reason;
  } const cases[] = {
      {"a symbolic link", "it is a symbolic link"},
      {"a directory", "is a directory"},
      {"missing directory", "no such file or directory"},
      {"a fifo", "it is not a regular file"},
  };
  // Each case gets its own account and directory, so nothing left by one can affect the next.
  for (const auto& c : cases) {
    Harness h(SampleAccount({{"f", {item("old", 9)}}}), kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f");
    const auto dir = h.ConfigDir().parent_path();
    // The link's target already has content, so a write through the link would show up in the last
    // check of the loop.
    const auto target = dir / "elsewhere.txt";
    std::ofstream(target) << "keep\n";
    auto log = dir / "audit.jsonl";
    const std::string name = c.name;
    if (name == "a symbolic link") std::filesystem::create_symlink(target, log);
    if (name == "a directory") std::filesystem::create_directory(log);
    if (name == "missing directory") log = dir / "no-such-dir" / "audit.jsonl";
    if (name == "a fifo") {
      // Opening a FIFO for writing normally blocks until a reader comes, and there is none here,
      // so the run has to refuse it without waiting.
      ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    }

    auto r = h.Run({"-log", log.string()});
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_THAT(r.err, StartsWith("panic: cannot open the audit log \"" + log.string() +
                                  "\": " + c.reason + "\n"))
        << c.name;
    // No request at all, not even the sign-in: that would have replaced the refresh token, which
    // must still be the original one below.
    EXPECT_TRUE(h.Requests().empty()) << c.name;
    EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken) << c.name;
    EXPECT_EQ(ReadFileText(target), "keep\n") << c.name;
  }
}

TEST(AuditLog, AWriteThatFailsStopsTheRunBeforeItsNextDeletion) {
  Harness h(SampleAccount({{"f", {item("a", 9), item("b", 9), item("c", 9)}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  const auto dir = h.ConfigDir().parent_path();

  // A dry run measures the lines; the real run may then write the start and folder
  // records whole, but not the first deletion's.
  auto dry = h.Run({"-dry-run", "-log", (dir / "measure.jsonl").string()});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const std::string measured = ReadFileText(dir / "measure.jsonl");
  // The inner search finds the end of the first line, the outer one the end of the second, where
  // the folder record stops.
  size_t secondLineEnd = measured.find('\n', measured.find('\n') + 1);
  // The index plus 1 is the length of both lines. If they end at index 499 they take 500 bytes, or
  // 501 with "false", and the limit is 541. The 40 bytes left cannot hold a deletion record, whose
  // time and run ID alone are longer, so that write breaks off part-way.
  const rlim_t limit = secondLineEnd + 1 + 1 /* "false" is longer than "true" */ + 40;

  const auto log = dir / "audit.jsonl";
  auto r = h.Run({"-log", log.string()}, "UTC", limit);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, StartsWith("panic: cannot write the audit log \"" + log.string() +
                                "\": file too large\n"));
  // a.bin is reported but b.bin is not: the run stops before the next item, as ReadyToDelete in
  // run/events.h provides for.
  EXPECT_EQ(ReportNames(r.out), ReportNames(kSignIn) + "a.bin\n");
  // The first deletion was asked for before its record failed; nothing after it.
  EXPECT_EQ(Deletions(h), (std::vector<std::string>{"a"}));
  // The fragment of the failed line was taken back: the log holds whole lines only.
  auto lines = ReadLog(log);
  // No stop record follows either, unlike after the fatal stop in the next test.
  EXPECT_THAT(Events(lines), ElementsAre("start", "folder"));
  // The stored token is the account's current one, so this stop does not cost the next run its
  // sign-in.
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), h.Account().RefreshToken());
}

TEST(AuditLog, AFatalStopEndsTheLogWithItsReason) {
  auto a = SampleAccount({{"f1", {item("a", 9)}}, {"f2", json::array()}});
  // Only the listing of f2 fails. f1 comes first in the configuration, so its deletion is already
  // done and logged when the run stops.
  a["fail"] = {{"/adrive/v2/file/list f2", {404, "Not Found"}}};
  Harness h(a, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1,f2");
  const auto log = h.ConfigDir().parent_path() / "audit.jsonl";

  auto r = h.Run({"-log", log.string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, StartsWith("panic: 404 Not Found\n"));
  auto lines = ReadLog(log);
  expectHeads(lines);
  EXPECT_THAT(Events(lines), ElementsAre("start", "folder", "deleted", "stopped"));
  EXPECT_EQ(lines.back()["error"], "404 Not Found");
  EXPECT_EQ(lines.back()["exit_status"], 2);
  EXPECT_EQ(lines.back()["folder"], "f2");

  // A stop that is no folder's fault names none.
  h.WriteConfig("mytoken.txt", "not-the-token");
  // The same log is used again, so the records of the failed sign-in come after those of the first
  // run.
  auto signIn = h.Run({"-log", log.string()});
  EXPECT_EQ(signIn.exitCode, 2);
  lines = ReadLog(log);
  // The second run has no folder record, because it stopped before any listing.
  EXPECT_THAT(Events(lines),
              ElementsAre("start", "folder", "deleted", "stopped", "start", "stopped"));
  EXPECT_FALSE(lines.back().contains("folder"));
  EXPECT_EQ(lines.back()["error"], "400 Bad Request");
  expectNoToken(h, log);
}

TEST(ListFolders, PrintsOnlyTheFoldersOfTheWholeListingInTheServicesOrder) {
  json root = json::array();
  std::string expected;
  // More than one page of children, folders among files.
  for (int i = 0; i < 130; ++i) {
    const std::string id = "id-" + std::to_string(i);
    // Picks 3, 43, 83 and 123. The last lies beyond the first 100 entries, so a run that read only
    // one page would miss it.
    if (i % 40 == 3) {
      root.push_back(item(id, 1, 0, "folder"));
      root.back()["name"] = "Folder " + std::to_string(i);
      expected += id + "\tFolder " + std::to_string(i) + "\n";
    } else {
      // Old enough to be due in a cleaning, so the check for deletions at the end means something.
      root.push_back(item(id, 99));
    }
  }
  // A null entry must be passed over without a line or a failure.
  root.push_back(nullptr);
  Harness h(SampleAccount({{"root", root}, {"f", {item("old", 9)}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");

  // The cleaning options change nothing; no log is kept.
  const auto log = h.ConfigDir().parent_path() / "audit.jsonl";
  auto r = h.Run({"-list", "root", "-days", "0", "-max-delete", "0", "-log", log.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kSignInForList + expected + "Done!\n");
  EXPECT_EQ(r.err, "");
  // The 131 entries take two pages, the second starting at 100. The configured folder f is never
  // listed and nothing is deleted.
  EXPECT_THAT(h.Calls(),
              ElementsAre("/v2/account/token", "/v2/user/get", "/adrive/v2/file/list root",
                          "/adrive/v2/file/list root @100"));
  // Index 2 is the first listing, after the sign-in and the user lookup.
  EXPECT_EQ(json::parse(h.Requests()[2].body)["drive_id"], kDrive);
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), h.Account().RefreshToken());
  EXPECT_FALSE(std::filesystem::exists(log));

  auto missing = h.Run({"-list", "no-such-folder"});
  EXPECT_EQ(missing.exitCode, 2);
  // The sign-in lines were already out when the listing failed, and no "Done!" follows them.
  EXPECT_EQ(missing.out, kSignInForList);
  EXPECT_THAT(missing.err, StartsWith("panic: 404 Not Found\n\nstage: listing folder "
                                      "\"no-such-folder\"\n"));
  // Covers both runs above, since they share one harness.
  EXPECT_TRUE(Deletions(h).empty());
}

TEST(StatusLine, NothingForTheTerminalWhenStandardOutputIsAPipe) {
  auto a = SampleAccount({{"f", {item("a", 9), item("b", 9)}}});
  // One refusal makes sure there is a warning, so standard error has something to show.
  a["fail"] = {{"/v3/file/delete b", {500, "Internal Server Error"}}};
  Harness h(a, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  // Standard error alone is a terminal here; standard output stays a pipe, which must be enough to
  // turn the status line off.
  auto r = h.RunWithStderrInTerminal({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReportNames(r.out), ReportNames(kSignIn) + "a.bin\nb.bin\nDone!\n");
  // Only the warning reaches the terminal: no status line, no erase, no summary.
  EXPECT_EQ(r.err, "warning: could not delete \"b.bin\" (\"b\"): 500 Internal Server Error\r\n");
}

}  // namespace
}  // namespace e2e
