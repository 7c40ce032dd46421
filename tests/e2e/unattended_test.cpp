// Runs nobody watches: stopped from outside by a signal, a folder that cannot be listed
// among good ones (-keep-going), the metrics file a collector reads, and the heartbeat
// pings a cron monitor receives.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

using nlohmann::json;
using std::chrono::steady_clock;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Waits until the fake has seen a request whose call (Harness::Calls) starts with `call`.
void awaitCall(const Harness& h, const std::string& call) {
  const auto until = steady_clock::now() + std::chrono::seconds(20);
  while (steady_clock::now() < until) {
    for (const auto& c : h.Calls()) {
      if (c.starts_with(call)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "no request " << call;
}

// The run is stopped where it waits: no report line is printed for an item whose deletion
// is not sent, the stop is told on standard error and in the audit log, the exit status
// is 128 plus the signal's number, and the lock is free for the next run.
TEST(StopSignal, EndsTheRunInOrderWhereverItWaits) {
  struct Case {
    const char* name;
    json faults;
    const char* awaited;  // the request in flight or just answered when the signal comes
    int signal;
    std::vector<std::string> deletions;
    const char* lastEvent;  // of the audit log, before "stopped"
  };
  const json holdDelete = {{{"match", "/v3/file/delete a"}, {"kind", "stall"}, {"act", true}}};
  const json holdList = {{{"match", "/adrive/v2/file/list f1"}, {"kind", "stall"}, {"times", 1}}};
  const Case cases[] = {
      // The user lookup waits for the pacing after the sign-in.
      {"paced wait", json::array(), "/v2/account/token", SIGTERM, {}, "start"},
      {"listing in flight", holdList, "/adrive/v2/file/list f1", SIGINT, {}, "start"},
      // The deletion is given its grace, then abandoned; "b" is never reported.
      {"held deletion", holdDelete, "/v3/file/delete a", SIGHUP, {"a"}, "abandoned"},
  };
  for (const auto& c : cases) {
    auto account = SampleAccount({{"f1", {OldItem("a"), OldItem("b")}}});
    account["faults"] = c.faults;
    Harness h(account, kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f1");
    const auto log = h.ConfigDir().parent_path() / "audit.jsonl";
    const auto child = h.Spawn({"-log", log.string()});
    awaitCall(h, c.awaited);
    const auto signalled = steady_clock::now();
    ::kill(child.pid, c.signal);
    auto r = h.Reap(child);
    const auto took = steady_clock::now() - signalled;

    EXPECT_EQ(r.exitCode, 128 + c.signal) << c.name;
    const std::string name = c.signal == SIGTERM  ? "SIGTERM"
                             : c.signal == SIGINT ? "SIGINT"
                                                  : "SIGHUP";
    EXPECT_THAT(r.err, HasSubstr("stopped: " + name + " before the run's end\n")) << c.name;
    EXPECT_EQ(Deletions(h), c.deletions) << c.name;
    EXPECT_THAT(r.out, Not(HasSubstr("b.bin"))) << c.name;
    EXPECT_EQ(r.out.find("a.bin") != std::string::npos, !c.deletions.empty()) << c.name;
    EXPECT_LT(took, std::chrono::seconds(c.deletions.empty() ? 3 : 8)) << c.name;
    auto lines = ReadLog(log);
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[lines.size() - 2]["event"], c.lastEvent) << c.name;
    EXPECT_EQ(lines.back()["event"], "stopped") << c.name;
    EXPECT_EQ(lines.back()["signal"], name) << c.name;
    EXPECT_EQ(lines.back()["exit_status"], 128 + c.signal) << c.name;

    EXPECT_NE(h.Run({"-dry-run"}).exitCode, 3) << c.name << ": the lock was kept";
  }
}

TEST(StopSignal, ASecondSignalEndsTheProcessAtOnce) {
  auto account = SampleAccount({{"f1", {OldItem("a")}}});
  account["faults"] = {{{"match", "/v3/file/delete a"}, {"kind", "stall"}}};
  Harness h(account, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");
  const auto child = h.Spawn({});
  awaitCall(h, "/v3/file/delete a");
  const auto signalled = steady_clock::now();
  ::kill(child.pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(child.pid, SIGTERM);
  auto r = h.Reap(child);
  EXPECT_EQ(r.exitCode, 128 + SIGTERM);
  EXPECT_LT(steady_clock::now() - signalled, std::chrono::seconds(3));
  EXPECT_THAT(r.err, Not(HasSubstr("stopped:")));
}

// A stale folder between two good ones.
TEST(KeepGoing, LeavesAFolderThatCannotBeListedAloneAndCleansTheRest) {
  auto account =
      SampleAccount({{"f1", {OldItem("a")}}, {"f2", json::array()}, {"f3", {OldItem("c")}}});
  account["fail"] = {{"/adrive/v2/file/list f2", {404, "Not Found"}}};
  Harness h(account, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1,f2,f3");
  const auto log = h.ConfigDir().parent_path() / "audit.jsonl";

  auto going = h.Run({"-keep-going", "-log", log.string()});
  EXPECT_EQ(going.exitCode, 1);
  EXPECT_EQ(Deletions(h), (std::vector<std::string>{"a", "c"}));
  EXPECT_THAT(going.err, HasSubstr("warning: folder \"f2\" left alone: 404 Not Found\n"));
  auto lines = ReadLog(log);
  EXPECT_THAT(Events(lines),
              ElementsAre("start", "folder", "deleted", "not_listed", "folder", "deleted", "end"));
  EXPECT_EQ(lines[3]["folder"], "f2");
  EXPECT_EQ(lines[3]["error"], "404 Not Found");
  EXPECT_EQ(lines.back()["left_alone"], 1);

  // Without it the run stops there, and the dump says where.
  auto stopped = h.Run({});
  EXPECT_EQ(stopped.exitCode, 2);
  EXPECT_TRUE(std::regex_match(
      stopped.err,
      std::regex("panic: 404 Not Found\n\nstage: listing folder \"f2\" \\(2 of 3 in "
                 "temp_transfer_folder_id.txt\\), page 1\nrequests: [0-9]+ sent\ntoken: a "
                 "rotated refresh token was stored\nservice: Scripted: Scripted\n")))
      << stopped.err;
}

// A good run, a warned one, a fatal stop and a signal each leave the file; the last
// success survives the runs that were none.
TEST(MetricsFile, WrittenAtEveryEndAndKeepsTheLastSuccess) {
  support::TempDir dir;
  const auto path = dir / "sweep.prom";
  struct Case {
    const char* name;
    json fail;
    int exitStatus;
    bool success;    // sets the last success
    bool completed;  // sets the last completion
  };
  const Case cases[] = {
      {"good", json::object(), 0, true, true},
      {"warned", {{"/v3/file/delete b", {403, "Forbidden"}}}, 1, false, true},
      {"fatal", {{"/adrive/v2/file/list f1", {500, "Internal Server Error"}}}, 2, false, false},
  };
  double success = 0;
  double completion = 0;
  for (const auto& c : cases) {
    auto account = SampleAccount({{"f1", {OldItem("a"), OldItem("b").Size(10)}}});
    account["fail"] = c.fail;
    Harness h(account, kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f1");
    // Whole seconds apart, so that a timestamp set again is a new one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(h.Run({"-metrics", path.string()}).exitCode, c.exitStatus) << c.name;
    auto m = ReadMetrics(path);
    EXPECT_EQ(m.value("drive_sweep_last_run_exit_status"), c.exitStatus) << c.name;
    EXPECT_EQ(m.value("drive_sweep_last_run_deleted_items"), c.completed ? 2 - c.exitStatus : 0)
        << c.name;
    EXPECT_GT(m.value("drive_sweep_last_run_requests"), 0) << c.name;
    const double lastSuccess = m.value("drive_sweep_last_success_timestamp_seconds");
    const double lastCompletion = m.value("drive_sweep_last_completion_timestamp_seconds");
    EXPECT_EQ(lastSuccess > success, c.success) << c.name;
    EXPECT_EQ(lastCompletion > completion, c.completed) << c.name;
    if (!c.success) {
      EXPECT_EQ(lastSuccess, success) << c.name;
    }
    success = lastSuccess;
    completion = lastCompletion;
  }

  // A signal: its status, and the success still carried over.
  auto account = SampleAccount({{"f1", {OldItem("a")}}});
  Harness h(account, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");
  const auto child = h.Spawn({"-metrics", path.string()});
  awaitCall(h, "/v2/account/token");
  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(h.Reap(child).exitCode, 143);
  auto m = ReadMetrics(path);
  EXPECT_EQ(m.value("drive_sweep_last_run_exit_status"), 143);
  EXPECT_EQ(m.value("drive_sweep_last_success_timestamp_seconds"), success);
}

// A dry run after a good run: its figures are written, but it is no success, and the
// monitor hears nothing of it.
TEST(MetricsFile, ADryRunLeavesTheLastSuccessAndSendsNoPing) {
  support::TempDir dir;
  const auto path = dir / "sweep.prom";
  Harness h(SampleAccount({{"f1", {OldItem("a")}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");
  ASSERT_EQ(h.Run({"-metrics", path.string()}).exitCode, 0);
  const double success = ReadMetrics(path).value("drive_sweep_last_success_timestamp_seconds");
  ASSERT_GT(success, 0);

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const size_t before = h.Requests().size();
  auto r = h.Run({"-dry-run", "-metrics", path.string(), "-ping", h.Server().BaseUrl() + "/check"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto m = ReadMetrics(path);
  EXPECT_EQ(m.value("drive_sweep_last_success_timestamp_seconds"), success);
  EXPECT_EQ(m.value("drive_sweep_last_run_dry_run"), 1);
  EXPECT_GT(m.value("drive_sweep_last_run_requests"), 0);
  const auto requests = h.Requests();
  for (size_t k = before; k < requests.size(); ++k) {
    EXPECT_THAT(requests[k].path, Not(StartsWith("/check"))) << k;
  }
}

// Like the audit log, a metrics file that cannot be written stops the run before the
// token is read, rather than after the deletions.
TEST(MetricsFile, ADirectoryThatCannotTakeItStopsBeforeAnything) {
  Harness h(SampleAccount({{"f1", {OldItem("a")}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");
  auto r = h.Run({"-metrics", "/nonexistent/dir/m.prom"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("panic: cannot write the metrics file \"/nonexistent/dir/m.prom\": "
                                "directory \"/nonexistent/dir\": no such file or directory\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("metrics:")));
  EXPECT_TRUE(h.Requests().empty());
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), kToken);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The monitor hears of the start before anything is sent to the service, and of the end
// with the exit status and the closing text; a list that failed once is retried, and the
// retry is in the audit log.
TEST(Ping, TellsTheStartFirstAndTheEndWithItsStatusAndAReadableText) {
  Harness h(SampleAccount({{"f", {OldItem("a")}}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  h.Server().Enqueue("/check/start", fake_drive::Reply::Json("{}"));
  h.Server().Enqueue("/check/0", fake_drive::Reply::Json("{}"));
  h.Server().Enqueue("/adrive/v2/file/list",
                     fake_drive::Reply::Json(R"({"code":"InternalError"})", 500));
  const auto log = h.ConfigDir() / "audit.jsonl";
  auto r = h.Run({"-ping", h.Server().BaseUrl() + "/check", "-retries", "1", "-log", log.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("ping:")));

  const auto requests = h.Requests();
  ASSERT_GE(requests.size(), 2u);
  const auto& start = requests.front();
  const auto& end = requests.back();
  EXPECT_EQ(start.path, "/check/start");
  EXPECT_EQ(end.path, "/check/0");
  const std::string runId = ReadLog(log).front()["run"];
  EXPECT_EQ(start.target, "/check/start?rid=" + runId);
  EXPECT_EQ(end.target, "/check/0?rid=" + runId);
  EXPECT_EQ(start.Header("Authorization"), std::nullopt);
  EXPECT_EQ(end.Header("Authorization"), std::nullopt);
  EXPECT_THAT(end.body, StartsWith("deleted 1 item ("));

  const auto lines = ReadLog(log);
  const auto retry = std::find_if(lines.begin(), lines.end(),
                                  [](const auto& line) { return line["event"] == "retry"; });
  ASSERT_NE(retry, lines.end());
  EXPECT_EQ((*retry)["request"], "list");
  EXPECT_EQ((*retry)["folder"], "f");
  EXPECT_EQ((*retry)["attempt"], 1);
  EXPECT_EQ((*retry)["of"], 1);
  EXPECT_THAT((*retry)["error"].get<std::string>(), HasSubstr("500"));
  EXPECT_EQ(lines.back()["retries"], 1);
}

}  // namespace
}  // namespace e2e
