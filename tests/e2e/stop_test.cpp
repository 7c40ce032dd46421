// What a stop signal leaves behind, request by request: nothing is sent after it, a
// deletion or token exchange already on its way is recorded by its answer, and a run
// signalled before its end is a stopped run, whatever came after.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::HasSubstr;
using testing::Not;

// Waits until the fake has seen `count` requests whose call (Harness::Calls) starts with
// `call`.
void awaitCalls(const Harness& h, const std::string& call, size_t count = 1) {
  const auto until = steady_clock::now() + Allowed(std::chrono::seconds(20));
  while (steady_clock::now() < until) {
    size_t seen = 0;
    for (const auto& c : h.Calls()) seen += c.starts_with(call) ? 1 : 0;
    if (seen >= count) return;
    std::this_thread::sleep_for(milliseconds(5));
  }
  ADD_FAILURE() << "no request " << call;
}

double metric(const std::string& text, const std::string& name) {
  std::smatch m;
  const std::string padded = "\n" + text;
  if (!std::regex_search(padded, m, std::regex("\n" + name + " ([0-9.e+]+)\n"))) return -1;
  return std::stod(m[1]);
}

// A stop during a pacing wait ends the wait and sends nothing more, and the request
// count is what the service saw.
TEST(StopSignal, NoRequestStartsAfterItEvenOneThatWasWaitingItsTurn) {
  struct Case {
    const char* name;
    const char* awaited;  // answered at once; the signal comes in the wait after it
    int signal;
    std::vector<std::string> deletions;
  };
  const Case cases[] = {
      {"between two deletions", "/v3/file/delete a", SIGINT, {"a"}},
      {"before the listing", "/v2/user/get", SIGTERM, {}},
  };
  for (const auto& c : cases) {
    Harness h(SampleAccount({{"f1", {OldItem("a"), OldItem("b"), OldItem("c")}}}), kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f1");
    const auto log = h.ConfigDir().parent_path() / "audit.jsonl";
    const auto metrics = h.ConfigDir().parent_path() / "sweep.prom";
    const auto child = h.Spawn({"-log", log.string(), "-metrics", metrics.string()});
    awaitCalls(h, c.awaited);
    std::this_thread::sleep_for(milliseconds(300));
    ::kill(child.pid, c.signal);
    auto r = h.Reap(child);
    // What came after the signal's wait would have been sent by now.
    std::this_thread::sleep_for(milliseconds(1200));

    EXPECT_EQ(r.exitCode, 128 + c.signal) << c.name;
    EXPECT_EQ(Deletions(h), c.deletions) << c.name;
    EXPECT_THAT(r.out, Not(HasSubstr("b.bin"))) << c.name;
    const auto text = ReadFileText(metrics);
    EXPECT_EQ(metric(text, "drive_sweep_last_run_requests"),
              static_cast<double>(h.Requests().size()))
        << c.name;
    const auto lines = ReadLog(log);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back()["event"], "stopped") << c.name;
    for (const auto& line : lines) EXPECT_NE(line["event"], "abandoned") << c.name;
  }
}

// The exchange's reply reaches a process that is paused (SIGSTOP), and the stop signal
// is waiting when it wakes: the service retired the stored token, so the reply is read
// and the new token stored before the run stops.
TEST(StopSignal, ATokenExchangeAnsweredWhileStoppingIsReadAndItsTokenStored) {
  auto account = SampleAccount({{"f1", {OldItem("a")}}});
  account["faults"] = {
      {{"match", "/v2/account/token"}, {"nth", 1}, {"kind", "late"}, {"delay_ms", 1000}}};
  Harness h(account, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");
  std::atomic<bool> answered = false;
  h.Server().OnReplySent([&answered](const fake_drive::RecordedRequest& request) {
    if (request.path == "/v2/account/token") answered = true;
  });
  const auto child = h.Spawn({});
  awaitCalls(h, "/v2/account/token");
  ::kill(child.pid, SIGSTOP);
  const auto until = steady_clock::now() + Allowed(std::chrono::seconds(10));
  while (!answered && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(answered);
  std::this_thread::sleep_for(milliseconds(100));
  ::kill(child.pid, SIGTERM);
  ::kill(child.pid, SIGCONT);
  auto r = h.Reap(child);

  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  EXPECT_THAT(r.err, HasSubstr("stopped: SIGTERM before the run's end\n"));
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), h.Account().RefreshToken());
  EXPECT_EQ(h.Account().RefreshToken(), "refresh-1-rotated");
  EXPECT_EQ(h.Calls(), std::vector<std::string>{"/v2/account/token"});
}

// A renewal is a request of its own: answered after the signal, its token is stored, and
// the deletion that waited for it is neither sent nor reported.
TEST(StopSignal, ARenewalInFlightIsStoredAndTheDeletionAfterItNotSent) {
  auto account = SampleAccount({{"f1", {OldItem("a"), OldItem("b")}}});
  // Renewed when a quarter of the life is left: some 3 s in, by the first deletion.
  account["expires_in"] = 4;
  account["faults"] = {
      {{"match", "/v2/account/token"}, {"nth", 2}, {"kind", "late"}, {"delay_ms", 1000}}};
  Harness h(account, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");
  const auto log = h.ConfigDir().parent_path() / "audit.jsonl";
  const auto child = h.Spawn({"-log", log.string()});
  awaitCalls(h, "/v2/account/token", 2);
  ::kill(child.pid, SIGTERM);
  auto r = h.Reap(child);

  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  EXPECT_EQ(h.Account().RefreshToken(), "refresh-2-rotated");
  EXPECT_EQ(h.ReadConfig("mytoken.txt"), "refresh-2-rotated");
  EXPECT_TRUE(Deletions(h).empty());
  EXPECT_THAT(r.out, Not(HasSubstr(".bin")));
  for (const auto& line : ReadLog(log)) EXPECT_NE(line["event"], "abandoned");
}

// A deletion answered within its grace is recorded by that answer: a refusal is a
// refusal, with its warning, not an outcome unknown.
TEST(StopSignal, ADeletionAnsweredWithinItsGraceIsRecordedByItsAnswer) {
  struct Case {
    const char* name;
    json fault;
    const char* event;
  };
  const Case cases[] = {
      {"refused",
       {{"match", "/v3/file/delete a"}, {"kind", "status"}, {"status", 403}, {"delay_ms", 1500}},
       "refused"},
      {"deleted",
       {{"match", "/v3/file/delete a"}, {"kind", "late"}, {"delay_ms", 1500}},
       "deleted"},
  };
  for (const auto& c : cases) {
    auto account = SampleAccount({{"f1", {OldItem("a"), OldItem("b")}}});
    account["faults"] = json::array({c.fault});
    Harness h(account, kToken);
    h.WriteConfig("temp_transfer_folder_id.txt", "f1");
    const auto log = h.ConfigDir().parent_path() / "audit.jsonl";
    const auto child = h.Spawn({"-log", log.string()});
    awaitCalls(h, "/v3/file/delete a");
    ::kill(child.pid, SIGTERM);
    auto r = h.Reap(child);

    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << c.name;
    EXPECT_EQ(Deletions(h), std::vector<std::string>{"a"}) << c.name;
    const auto lines = ReadLog(log);
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[lines.size() - 2]["event"], c.event) << c.name;
    EXPECT_EQ(lines[lines.size() - 2]["file_id"], "a") << c.name;
    EXPECT_EQ(lines.back()["event"], "stopped") << c.name;
    EXPECT_EQ(r.err.find("warning: could not delete \"a.bin\" (\"a\"): 403") != std::string::npos,
              std::string(c.event) == "refused")
        << c.name << ": " << r.err;
  }
}

// The signal comes while the first of two batches is on its way: that batch is recorded
// by its answer, and the second, whose turn never came, is neither reported nor sent.
TEST(StopSignal, ABatchWhoseTurnNeverCameIsNeitherReportedNorSent) {
  Harness h(SampleAccount({{"f1", OldItems("a", 150)}}), kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");
  const auto log = h.ConfigDir().parent_path() / "audit.jsonl";
  const auto child = h.Spawn({"-batch", "100", "-log", log.string()});
  awaitCalls(h, "/v3/batch");
  ::kill(child.pid, SIGTERM);
  auto r = h.Reap(child);

  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  size_t batches = 0;
  for (const auto& call : h.Calls()) batches += call.starts_with("/v3/batch") ? 1 : 0;
  EXPECT_EQ(batches, 1u);
  EXPECT_THAT(r.out, HasSubstr("a100.bin"));
  EXPECT_THAT(r.out, Not(HasSubstr("a101.bin")));
  const auto lines = ReadLog(log);
  EXPECT_EQ(WithEvent(lines, "deleted").size(), 100u);
  EXPECT_TRUE(WithEvent(lines, "abandoned").empty());
}

// The signal came while the last deletion was on its way: the deletion is recorded, and
// the run is a stopped one, not a success.
TEST(StopSignal, ASignalDuringTheLastDeletionStillStopsTheRun) {
  auto account = SampleAccount({{"f1", {OldItem("a")}}});
  account["faults"] = {{{"match", "/v3/file/delete a"}, {"kind", "late"}, {"delay_ms", 1500}}};
  Harness h(account, kToken);
  h.WriteConfig("temp_transfer_folder_id.txt", "f1");
  const auto log = h.ConfigDir().parent_path() / "audit.jsonl";
  const auto metrics = h.ConfigDir().parent_path() / "sweep.prom";
  const auto child = h.Spawn({"-log", log.string(), "-metrics", metrics.string()});
  awaitCalls(h, "/v3/file/delete a");
  ::kill(child.pid, SIGHUP);
  auto r = h.Reap(child);

  EXPECT_EQ(r.exitCode, 128 + SIGHUP);
  EXPECT_THAT(r.out, Not(HasSubstr("Done!")));
  EXPECT_THAT(r.err, HasSubstr("stopped: SIGHUP before the run's end\n"));
  const auto lines = ReadLog(log);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2]["event"], "deleted");
  EXPECT_EQ(lines.back()["event"], "stopped");
  const auto text = ReadFileText(metrics);
  EXPECT_EQ(metric(text, "drive_sweep_last_run_exit_status"), 128 + SIGHUP);
  EXPECT_EQ(metric(text, "drive_sweep_last_run_deleted_items"), 1);
  EXPECT_EQ(metric(text, "drive_sweep_last_success_timestamp_seconds"), 0);
}

}  // namespace
}  // namespace e2e
