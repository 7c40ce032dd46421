// Runs the built binary against the fake service with one sample account, and keeps
// what it printed, how it ended and what the service saw.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fake_drive/account.h"
#include "fake_drive/fake_drive.h"
#include "support/temp_dir.h"

namespace e2e {

// The binary under test and how it is started. By default the binary this build made,
// run directly. For another build of it, such as the arm64 one on an amd64 machine:
//   DRIVE_SWEEP_E2E_BINARY    the binary to run instead;
//   DRIVE_SWEEP_E2E_LAUNCHER  words put before it, separated by spaces, e.g.
//                             "qemu-aarch64 -L /" (the first found in PATH unless it
//                             holds a "/");
//   DRIVE_SWEEP_E2E_TIME_SCALE  a factor (at least 1, default 1) for the time a test
//                             allows a run for something: an emulated binary starts and
//                             computes several times slower, while every time the tool
//                             itself is told (pacing, timeouts, retry waits) stays as it is.
// The binary's path as it sees it: the first line of its usage text names it.
const std::string& Binary();
// `bound` scaled by DRIVE_SWEEP_E2E_TIME_SCALE: for how long a test waits for a run, and
// for the slack allowed when measuring a time the run keeps (requests a second apart
// arrive closer when the one before was late), never for a time the run itself is given.
std::chrono::steady_clock::duration Allowed(std::chrono::steady_clock::duration bound);

// The refresh token a sample account starts with, stored in its configuration directory,
// and the drive that folder listings name.
inline constexpr const char* kToken = "stored-refresh-token";
inline constexpr const char* kDrive = "resource-drive";

// The progress lines of a run up to its folders, and of -list up to its listing.
inline constexpr const char* kSignIn =
    "Read config...\nAuth...\nGet Storage Type...\nGet Files...\n";
inline constexpr const char* kSignInForList = "Read config...\nAuth...\nGet Storage Type...\n";

// An account signed in with kToken, whose drives are "default-drive" and kDrive, holding
// `folders` ({"FOLDER-ID": [items]}).
nlohmann::json SampleAccount(nlohmann::json folders);

// One item of a sample account's folder, in kDrive: a file of one byte named "ID.bin"
// unless told otherwise, with no times until given an age or times. It becomes the JSON
// the fake's account takes wherever a json is expected:
//   {{"f", {Item("old").AgeDays(9), Item("new").AgeHours(1).Size(7)}}}
class Item {
 public:
  explicit Item(std::string id);
  Item& Name(std::string name);
  Item& Size(int64_t bytes);
  Item& Type(std::string type);
  // Both times that long before the account was made; the fake writes them out then.
  Item& AgeDays(int64_t days);
  Item& AgeHours(int64_t hours);
  // Times exactly as the service would send them, for the tests of their reading.
  Item& Times(std::string created, std::string updated);

  friend void to_json(nlohmann::json& out, const Item& item) { out = item.json_; }

 private:
  nlohmann::json json_;
};

// An item nine days old, older than any age a test sets.
Item OldItem(std::string id);
// `count` items "PREFIX1", "PREFIX2"... nine days old.
nlohmann::json OldItems(const std::string& prefix, int count);
// A file or a folder named as its ID, `ageDays` old, for trees of several levels.
nlohmann::json NamedFile(std::string id, int64_t ageDays, int64_t size = 1);
nlohmann::json NamedFolder(std::string id, int64_t ageDays);

// The path of the token exchange, a sign-in's or a renewal's, as the fake records it.
inline constexpr const char* kTokenExchange = "/v2/account/token";

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  // The binary's largest resident set, from its rusage. Linux counts in it what the child
  // had resident between fork and exec too, so it can overstate by this process's own.
  long peakRssKb = 0;
  std::chrono::steady_clock::duration elapsed{};
};

class Harness {
 public:
  // Starts the fake service answering for `account`, and writes a configuration
  // directory that points at it, holding `refreshToken` in "mytoken.txt" unless that is
  // empty.
  Harness(const nlohmann::json& account, std::optional<std::string> refreshToken);
  ~Harness();

  const std::filesystem::path& ConfigDir() const { return config_; }
  // Adds "NAME=VALUE" to the environment of every later run (a proxy variable).
  void SetEnv(const std::string& name, const std::string& value);
  void WriteConfig(const std::string& name, const std::string& content);
  std::optional<std::string> ReadConfig(const std::string& name) const;

  // Runs drive-sweep with `args` after "-src CONFIG", in the zone `tz`. With a positive
  // `fileSizeLimit`, no file the run writes may grow past that many bytes. Whatever
  // happens in the run, it must not print a token: that is checked here, for every run.
  // Runs may overlap: Run is safe to call from several threads at once.
  RunResult Run(std::vector<std::string> args, std::string tz = "UTC", rlim_t fileSizeLimit = 0);
  // The same on a pseudo-terminal of `columns` columns as standard input, output and
  // error, with TERM=`term`: `out` holds every byte the terminal received (line feeds
  // come as CR LF), `err` stays empty.
  RunResult RunInTerminal(std::vector<std::string> args, std::string term = "xterm",
                          unsigned short columns = 80);
  // The same with only standard input and error on the terminal and standard output on a
  // pipe: `out` holds what went to the pipe, `err` every byte the terminal received.
  RunResult RunWithStderrInTerminal(std::vector<std::string> args, std::string term = "xterm");

  // A run started without waiting for it, for tests that stop it from outside (a kill).
  // What it prints goes to files beside the configuration directory.
  struct Child {
    pid_t pid = -1;
    std::filesystem::path out, err;
  };
  // Starts drive-sweep as Run does (same command line and environment), and returns at once.
  Child Spawn(std::vector<std::string> args, std::string tz = "UTC");
  // Waits for `child` to end and returns how, with what it printed, checked like Run's.
  RunResult Reap(const Child& child);

  std::vector<fake_drive::RecordedRequest> Requests() const { return server_->Requests(); }
  // The paths of the requests, each with the folder or item ID its body named.
  std::vector<std::string> Calls() const;
  fake_drive::Account& Account() { return *account_; }
  // Scripts the fake: replies queued for `path` go before the account's own answers.
  fake_drive::FakeDrive& Server() { return *server_; }

 private:
  std::vector<std::string> argv(const std::vector<std::string>& args) const;
  std::vector<std::string> env(const std::string& tz) const;
  // The check that no token was printed, after every run.
  void checkNoToken(const RunResult& result);

  support::TempDir root_;
  std::filesystem::path config_;
  std::unique_ptr<fake_drive::Account> account_;
  std::mutex tokensMutex_;
  std::vector<std::string> tokens_;  // every token the run could have seen
  std::vector<std::string> extraEnv_;
  std::unique_ptr<fake_drive::FakeDrive> server_;
  std::atomic<int> spawned_ = 0;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& path);

// A metrics file, whose every line promtool (where it is installed) accepts.
struct Metrics {
  std::string text;
  // The sample of the gauge `name`; -1 when there is none.
  double value(const std::string& name) const;
};
Metrics ReadMetrics(const std::filesystem::path& path);

// Every line of an audit log, parsed with member order kept; a line that does not parse,
// or text after the last line feed, fails the test.
std::vector<nlohmann::ordered_json> ReadLog(const std::filesystem::path& path);
// The "event" of each line.
std::vector<std::string> Events(const std::vector<nlohmann::ordered_json>& lines);
// The lines of `lines` whose event is `event`, in order.
std::vector<nlohmann::ordered_json> WithEvent(const std::vector<nlohmann::ordered_json>& lines,
                                              const std::string& event);

// Every authorised request the fake received carried an access token it handed out, at
// an age below `life`; a token exchange carried none.
void ExpectNoLapsedToken(Harness& h, std::chrono::seconds life);

// The last tab-separated field of each line: a report line's name, or a stage line whole.
// Report lines hold creation times that depend on when the account was made, so tests
// compare names.
std::string ReportNames(const std::string& out);

// The file IDs of the deletions `h` saw asked for, in order.
std::vector<std::string> Deletions(const Harness& h);

}  // namespace e2e
