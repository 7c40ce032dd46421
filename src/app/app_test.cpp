// Whole runs at app/'s seam: the process's transport, clock and stop signal replaced by an
// in-memory wire, a fake clock and a flag, so that how a run ends (its outcome, its exit
// status and the files it leaves) is checked without a service or a signal.
#include "app/app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "support/fake_clock.h"
#include "support/memory_transport.h"
#include "support/temp_dir.h"

namespace app {
namespace {

// The wire as the real transport treats it: a request the run gives up is not sent.
class AbandoningTransport : public http::Transport {
 public:
  AbandoningTransport(std::shared_ptr<http::MemoryTransport> wire, std::function<bool()> abandon)
      : wire_(std::move(wire)), abandon_(std::move(abandon)) {}
  base::Result<http::Response> RoundTrip(const http::Request& request) override {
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
  int signal = 0;
  bool armed = false;
  void SleepUntil(TimePoint deadline) override {
    if (armed) {
      signal = 15;
      return;
    }
    FakeClock::SleepUntil(deadline);
  }
};

const char* const kToken = R"({"access_token":"at","refresh_token":"rt2","expires_in":7200})";
const char* const kUser = R"({"default_drive_id":"dd","resource_drive_id":"rd"})";
const char* const kEmptyPage = R"({"items":[],"next_marker":""})";

struct RunCase {
  const char* name;
  std::function<void(cli::Options&)> options;
  // Scripts the wire; may arm the clock.
  std::function<void(http::MemoryTransport&, SignalledClock&)> script;
  int exitStatus;
  bool completed;
  std::string fatal;  // the fatal stop's text, if one
  int64_t requests;
  int64_t leftAlone;
};

TEST(AppRun, EndsWithTheOutcomeAndExitStatusOfWhatHappened) {
  const std::vector<RunCase> cases = {
      {"a refused token exchange is a fatal stop that still writes the metrics file",
       [](cli::Options&) {},
       [](http::MemoryTransport& wire, SignalledClock&) {
         wire.Reply(400, "400 Bad Request", R"({"code":"InvalidParameter"})");
       },
       base::kExitFatal, false, "400 Bad Request", 1, 0},
      {"a failed listing without -keep-going is a fatal stop", [](cli::Options&) {},
       [](http::MemoryTransport& wire, SignalledClock&) {
         wire.ReplyOk(kToken);
         wire.ReplyOk(kUser);
         wire.Reply(404, "404 Not Found", "");
       },
       base::kExitFatal, false, "404 Not Found", 3, 0},
      {"with -keep-going the folder is left alone and the run ends warned",
       [](cli::Options& o) { o.keepGoing = true; },
       [](http::MemoryTransport& wire, SignalledClock&) {
         wire.ReplyOk(kToken);
         wire.ReplyOk(kUser);
         wire.Reply(404, "404 Not Found", "");
         wire.ReplyOk(kEmptyPage);
       },
       base::kExitWarned, true, "", 4, 1},
      {"a stop signal in a paced wait sends nothing more and ends with its status",
       [](cli::Options&) {},
       [](http::MemoryTransport& wire, SignalledClock& clock) {
         wire.ReplyOk(kToken);
         wire.ReplyOk(kUser);
         wire.Handle([&clock](const http::Request&) -> base::Result<http::Response> {
           clock.armed = true;  // the next folder's listing waits for its turn
           return http::Response{200, "200 OK", {}, kEmptyPage};
         });
       },
       base::kExitSignalBase + 15, false, "", 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    dir.Write("mytoken.txt", "rt1");
    dir.Write("temp_transfer_folder_id.txt", "f1,f2");
    auto wire = std::make_shared<http::MemoryTransport>();
    auto clock = std::make_shared<SignalledClock>();
    c.script(*wire, *clock);

    cli::Options options;
    options.configDir = dir.Path();
    options.metricsPath = dir.PathOf("run.prom");
    c.options(options);
    Env env;
    env.transport = [wire](std::chrono::nanoseconds, std::function<bool()> abandon) {
      return std::make_shared<AbandoningTransport>(wire, std::move(abandon));
    };
    env.clock = clock;
    env.stopSignal = [clock] { return clock->signal; };

    const Outcome outcome = app::Run(options, env);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(outcome.completed, c.completed);
    EXPECT_EQ(outcome.fatal ? outcome.fatal->text : "", c.fatal);
    EXPECT_EQ(outcome.requests, c.requests);
    EXPECT_EQ(static_cast<int64_t>(wire->Requests().size()), c.requests);
    EXPECT_EQ(outcome.tally.leftAlone, c.leftAlone);

    std::ifstream metrics(options.metricsPath);
    const std::string text{std::istreambuf_iterator<char>(metrics), {}};
    EXPECT_NE(
        text.find("\ndrive_sweep_last_run_exit_status " + std::to_string(c.exitStatus) + "\n"),
        std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace app
