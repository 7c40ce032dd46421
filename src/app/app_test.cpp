// Whole runs at app/'s seam: the process's transport, clock and stop signal replaced by an
// in-memory wire, a fake clock and a flag, so that how a run of each command ends (its
// outcome, its exit status and the files it leaves) is checked without a service or a
// signal.
#include "app/app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "clean/plan_file.h"
#include "json/json.h"
#include "support/fake_clock.h"
#include "support/memory_transport.h"
#include "support/temp_dir.h"

namespace app {
namespace {

// The wire as the real transport treats it: a request the run gives up is not sent.
class AbandoningTransport : public http::Transport {
 public:
  // `abandon` is the run's own question, handed on through Env::transport. Keeping it here lets a
  // case see what the run gives up without the in-memory wire knowing about stop signals.
  AbandoningTransport(std::shared_ptr<http::MemoryTransport> wire, std::function<bool()> abandon)
      : wire_(std::move(wire)), abandon_(std::move(abandon)) {}
  base::Result<http::Response> RoundTrip(const http::Request& request) override {
    // Asked before the wire is touched, so a request that is given up takes no scripted reply and
    // is missing from the wire's Requests().
    if (abandon_()) return base::Fail("Post \"" + request.url + "\": abandoned");
    return wire_->RoundTrip(request);
  }

 private:
  std::shared_ptr<http::MemoryTransport> wire_;
  std::function<bool()> abandon_;
};

// A clock whose next wait, once armed, is cut short by a stop signal, as the process's is.
class SignalledClock : public base::FakeClock {
 public:
  // Stays 0 until an armed wait is cut short. The run reads it through Env::stopSignal.
  int signal = 0;
  bool armed = false;
  // An armed wait returns at once with fake time left where it was, short of the deadline. `armed`
  // is not cleared, so later waits return at once too. 15 is SIGTERM's number and comes back in
  // the exit status as base::kExitSignalBase + 15.
  void SleepUntil(TimePoint deadline) override {
    if (armed) {
      signal = 15;
      return;
    }
    FakeClock::SleepUntil(deadline);
  }
};

// Signing in takes two replies, this one to the token exchange and then kUser, so a case that gets
// past sign-in has at least 2 requests.
const char* const kToken = R"({"access_token":"at","refresh_token":"rt2","expires_in":7200})";
const char* const kUser = R"({"default_drive_id":"dd","resource_drive_id":"rd"})";
// One reply of this is a folder's whole listing: a folder answered with it costs a single request
// and has nothing to delete.
const char* const kEmptyPage = R"({"items":[],"next_marker":""})";

// An earlier run in the audit log, which moved two items to the recycle bin.
const char* const kEarlierRun =
    R"({"time":"2026-12-01T03:00:00.000Z","run":"r1","event":"deleted","folder":"f1",)"
    R"("drive_id":"dd","file_id":"a","name":"a.bin","type":"file","size":5,"recycle_bin":true})"
    "\n"
    R"({"time":"2026-12-01T03:00:01.000Z","run":"r1","event":"deleted","folder":"f1",)"
    R"("drive_id":"dd","file_id":"b","name":"b.bin","type":"file","size":7,"recycle_bin":true})"
    "\n";

// What a case reads back of the audit log's lines.
struct LogLine {
  std::string run;
  std::string event;
  int64_t days = 0;
  std::string cutoff;
  int64_t restored = 0;
};

// Ties the log's keys to the members for json::Decode. LogLine is the template argument of the
// parameter's type, so argument-dependent lookup reaches this namespace and can find the overload
// from outside it.
constexpr auto WireFields(std::type_identity<LogLine>) {
  return std::tuple{json::F("run", &LogLine::run), json::F("event", &LogLine::event),
                    json::F("days", &LogLine::days), json::F("cutoff", &LogLine::cutoff),
                    json::F("restored", &LogLine::restored)};
}

// -apply's plan, made now for `dir`, of folder f1 with 5 days and a cutoff of its own.
void writePlan(const support::TempDir& dir, cli::Options& options) {
  clean::Plan plan;
  // The directory is the one the case runs in, and dd is the default drive of kUser.
  plan.head = {clean::kPlanVersion, civil_time::Now(civil_time::Zone{}), dir.Path(), "dd", {}};
  clean::PlannedFolder folder;
  folder.folder = "f1";
  folder.days = 5;
  // A fixed instant, which a cutoff counted back from the time of the test would not hit, so
  // finding it on the start line shows that it came from the plan.
  folder.cutoff = *civil_time::Time::ParseRFC3339("2026-12-10T03:30:00Z");
  plan.head.folders.emplace_back(folder);
  dir.Write("plan.jsonl", clean::PlanText(plan));
  options.command = cli::Command::kApply;
  options.applyPath = dir.PathOf("plan.jsonl");
  // Disagrees with the plan's 5 on purpose, and replaces the 2 that the test body set before. A
  // start line with 5 can then come only from the plan.
  options.days = 30;
}

// Filled by position, so a case that names its command must also spell out `restored`, `startDays`
// and `startCutoff` before it. A new field with a default belongs at the end, or the cases below
// shift.
struct RunCase {
  const char* name;
  // Called after the common options are set, so what it changes wins. It may also write files into
  // the directory.
  std::function<void(const support::TempDir&, cli::Options&)> options;
  // Scripts the wire; may arm the clock.
  std::function<void(http::MemoryTransport&, SignalledClock&)> script;
  // Checked against both the outcome and the exit_status gauge of the metrics file.
  int exitStatus;
  bool completed;
  // Empty means that Outcome::fatal must be unset.
  std::string fatal;  // the fatal stop's text, if one
  // Held against the run's own count and against what reached the wire, so that the two cannot
  // drift apart.
  int64_t requests;
  int64_t leftAlone;
  // The run's own lines in the audit log, by event.
  std::vector<std::string> events;
  int64_t restored = 0;  // on the end line and in the metrics file
  // The start line's days and cutoff.
  int64_t startDays = 2;
  std::string startCutoff = {};  // empty: not checked
  // -apply also goes through Clean, which picks its work by `options.command`; only a restore
  // needs another function here.
  Outcome (*command)(const cli::Options&, Env&) = &app::Clean;
};

// Each case gets its own directory, wire and clock, runs its command once, and is then checked
// from three sides: the outcome returned, the metrics file and the audit log.
TEST(AppRun, EndsWithTheOutcomeAndExitStatusOfWhatHappened) {
  const std::vector<RunCase> cases = {
      {"a refused token exchange is a fatal stop that still writes the metrics file",
       [](const support::TempDir&, cli::Options&) {},
       [](http::MemoryTransport& wire, SignalledClock&) {
         // The token exchange is the first request. A count of 1 shows that the refusal is not
         // tried again and that nothing follows it.
         wire.Reply(400, "400 Bad Request", R"({"code":"InvalidParameter"})");
       },
       base::kExitFatal,
       false,
       "400 Bad Request",
       1,
       0,
       {"start", "stopped"}},
      {"a failed listing without -keep-going is a fatal stop",
       [](const support::TempDir&, cli::Options&) {},
       [](http::MemoryTransport& wire, SignalledClock&) {
         wire.ReplyOk(kToken);
         wire.ReplyOk(kUser);
         // The third request is the first folder's listing. The count stops at 3, so the second
         // folder is not asked for.
         wire.Reply(404, "404 Not Found", "");
       },
       base::kExitFatal,
       false,
       "404 Not Found",
       3,
       0,
       {"start", "stopped"}},
      {"with -keep-going the folder is left alone and the run ends warned",
       [](const support::TempDir&, cli::Options& o) { o.keepGoing = true; },
       [](http::MemoryTransport& wire, SignalledClock&) {
         wire.ReplyOk(kToken);
         wire.ReplyOk(kUser);
         // The first listing fails and the second is an empty page, which gives not_listed and
         // then folder, one folder left alone, and 2 + 2 = 4 requests.
         wire.Reply(404, "404 Not Found", "");
         wire.ReplyOk(kEmptyPage);
       },
       base::kExitWarned,
       true,
       "",
       4,
       1,
       {"start", "not_listed", "folder", "end"}},
      {"a stop signal in a paced wait sends nothing more and ends with its status",
       [](const support::TempDir&, cli::Options&) {},
       [](http::MemoryTransport& wire, SignalledClock& clock) {
         wire.ReplyOk(kToken);
         wire.ReplyOk(kUser);
         // A handler instead of a fixed reply, because the clock must be armed only once the first
         // folder is being listed; armed earlier, a wait during sign-in could end the run. The
         // next wait sets the signal, the second listing is given up before the wire, and the
         // count stays at 3, with the first folder's line already logged.
         wire.Handle([&clock](const http::Request&) -> base::Result<http::Response> {
           clock.armed = true;  // the next folder's listing waits for its turn
           return http::Response{200, "200 OK", {}, kEmptyPage};
         });
       },
       base::kExitSignalBase + 15,
       false,
       "",
       3,
       0,
       {"start", "folder", "stopped"}},
      {"-apply starts with its plan's days and cutoff, not the command line's",
       writePlan,
       [](http::MemoryTransport& wire, SignalledClock&) {
         // Refusing the sign-in is enough here: the start line, which carries the days and cutoff
         // under test, is written even when the run gets no further.
         wire.Reply(400, "400 Bad Request", R"({"code":"InvalidParameter"})");
       },
       base::kExitFatal,
       false,
       "400 Bad Request",
       1,
       0,
       {"start", "stopped"},
       0,
       5,
       "2026-12-10T03:30:00.000Z"},
      {"a restore is a run: its start, each item put back, its end and its figures",
       [](const support::TempDir&, cli::Options& o) { o.restoreRun = "r1"; },
       [](http::MemoryTransport& wire, SignalledClock&) {
         wire.ReplyOk(kToken);
         wire.ReplyOk(kUser);
         // One empty reply for each of the two items that kEarlierRun moved: 2 sign-in requests
         // and 2 restores make 4, and `restored` is 2.
         wire.ReplyOk("");
         wire.ReplyOk("");
       },
       base::kExitDone,
       true,
       "",
       4,
       0,
       {"start", "restored", "restored", "end"},
       2,
       2,
       "",
       &app::Restore},
      {"a restore that cannot sign in is stopped in the log and the metrics file as a run is",
       [](const support::TempDir&, cli::Options& o) { o.restoreRun = "r1"; },
       [](http::MemoryTransport& wire, SignalledClock&) {
         // The earlier run is found in the log, but no item is put back, so restored_items must
         // read 0 and the log must end in stopped, not end.
         wire.Reply(400, "400 Bad Request", R"({"code":"InvalidParameter"})");
       },
       base::kExitFatal,
       false,
       "400 Bad Request",
       1,
       0,
       {"start", "stopped"},
       0,
       2,
       "",
       &app::Restore},
      {"a restore's dry run sends nothing and still starts and ends",
       [](const support::TempDir&, cli::Options& o) {
         o.restoreRun = "r1";
         // With no reply scripted, the count of 0 also shows that a dry run does not sign in. Its
         // end line and gauge say 0 restored, although the log holds two items.
         o.dryRun = true;
       },
       [](http::MemoryTransport&, SignalledClock&) {},
       base::kExitDone,
       true,
       "",
       0,
       0,
       {"start", "end"},
       0,
       2,
       "",
       &app::Restore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    dir.Write("mytoken.txt", "rt1");
    // Two folders, so that a failure or a signal at the first leaves a second whose treatment can
    // be checked.
    dir.Write("temp_transfer_folder_id.txt", "f1,f2");
    // The log already has lines, so every case also shows that a run adds to it; the restore cases
    // take their items from here.
    dir.Write("audit.jsonl", kEarlierRun);
    auto wire = std::make_shared<http::MemoryTransport>();
    auto clock = std::make_shared<SignalledClock>();
    // The replies must be in place before the command runs. A handler may keep a reference to the
    // clock, which the shared pointer holds until the case is over.
    c.script(*wire, *clock);

    cli::Options options;
    options.configDir = dir.Path();
    options.days = 2;
    options.metricsPath = dir.PathOf("run.prom");
    options.logPath = dir.PathOf("audit.jsonl");
    // Last, so that a case can override any of the settings above.
    c.options(dir, options);
    Env env;
    // Every transport made wraps the same wire, so the requests are counted together however many
    // the run asks for.
    env.transport = [wire](std::chrono::nanoseconds, std::function<bool()> abandon) {
      return std::make_shared<AbandoningTransport>(wire, std::move(abandon));
    };
    env.clock = clock;
    // Reads the flag anew at each call, so the run sees the signal as soon as the wait that set it
    // returns.
    env.stopSignal = [clock] { return clock->signal; };

    const Outcome outcome = c.command(options, env);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(outcome.completed, c.completed);
    EXPECT_EQ(outcome.fatal ? outcome.fatal->text : "", c.fatal);
    EXPECT_EQ(outcome.requests, c.requests);
    EXPECT_EQ(static_cast<int64_t>(wire->Requests().size()), c.requests);
    EXPECT_EQ(outcome.tally.leftAlone, c.leftAlone);

    std::ifstream metrics(options.metricsPath);
    // Also read after a fatal stop or a signal: a missing file gives an empty text, and the
    // searches below fail.
    const std::string text{std::istreambuf_iterator<char>(metrics), {}};
    // The int64_t braces give both pairs one type, without which the list in this loop would not
    // compile.
    for (const auto& [gauge, value] : {std::pair{"exit_status", int64_t{c.exitStatus}},
                                       std::pair{"restored_items", c.restored}}) {
      // The line breaks on both sides make this match a whole line, so that a value of 2 is not
      // found in 20.
      EXPECT_NE(text.find("\ndrive_sweep_last_run_" + std::string(gauge) + " " +
                          std::to_string(value) + "\n"),
                std::string::npos)
          << text;
    }

    std::ifstream log(options.logPath);
    std::vector<LogLine> own;
    for (std::string line; std::getline(log, line);) {
      // New for each line, so that no value carries over from the line before.
      LogLine read;
      ASSERT_TRUE(json::Decode(line, read)) << line;
      // Leaves only what this run wrote; r1 is the id in kEarlierRun.
      if (read.run != "r1") own.push_back(read);
    }
    std::vector<std::string> events;
    for (const auto& line : own) events.push_back(line.event);
    EXPECT_EQ(events, c.events);
    // Every case expects events, so an empty list has already failed above; going on would call
    // front() and back() on an empty vector.
    if (own.empty()) continue;
    EXPECT_EQ(own.front().days, c.startDays);
    if (!c.startCutoff.empty()) {
      EXPECT_EQ(own.front().cutoff, c.startCutoff);
    }
    // A run that was stopped has no end line, and its figure is checked in the metrics file alone.
    if (own.back().event == "end") {
      EXPECT_EQ(own.back().restored, c.restored);
    }
  }
}

// Every command checks -ping's URL first, as the option parser checks a value: exit status 2
// with no dump, and nothing opened, read or sent.
TEST(AppRun, APingUrlNoRunCanUseIsRefusedBeforeAnythingElse) {
  const std::pair<const char*, Outcome (*)(const cli::Options&, Env&)> commands[] = {
      {"a run", &app::Clean}, {"-list", &app::List}, {"-restore", &app::Restore}};
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    support::TempDir dir;
    dir.Write("mytoken.txt", "rt1");
    auto wire = std::make_shared<http::MemoryTransport>();
    cli::Options options;
    options.configDir = dir.Path();
    // Well formed apart from its scheme, so the refusal must come from what a ping can use.
    options.pingUrl = "ftp://monitor.example/x";
    options.logPath = dir.PathOf("audit.jsonl");
    options.metricsPath = dir.PathOf("run.prom");
    // Both are set for all three commands, so that none can be refused for lacking its own option
    // instead of for the URL.
    options.listFolder = "f";
    options.restoreRun = "r1";
    Env env;
    env.transport = [wire](std::chrono::nanoseconds, std::function<bool()>) { return wire; };
    env.clock = std::make_shared<SignalledClock>();

    const Outcome outcome = command(options, env);
    EXPECT_EQ(outcome.exitStatus, base::kExitFatal);
    EXPECT_FALSE(outcome.fatal);
    EXPECT_FALSE(outcome.completed);
    EXPECT_TRUE(wire->Requests().empty());
    // Neither output may even be created, which shows that the URL is checked before the outputs
    // are opened.
    EXPECT_FALSE(dir.Read("audit.jsonl"));
    EXPECT_FALSE(dir.Read("run.prom"));
  }
}

}  // namespace
}  // namespace app
