// The handler may use only async-signal-safe calls: it stores the signal and the time in
// lock-free atomics and writes one byte to a pipe, which a sleeper polls, so a signal that
// arrives just before a sleep begins still ends it.
#include "base/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <thread>

namespace base {
namespace {

std::atomic<int> gSignal{0};
std::atomic<int64_t> gSignalNanos{0};
// The pipe's ends; -1 until CatchStopSignals.
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

void onStopSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (!gSignal.compare_exchange_strong(none, signal)) {
    // The second stop signal: the default action, which ends the process.
    // Neither can fail for these three signals.
    (void)::signal(signal, SIG_DFL);
    (void)::raise(signal);
    errno = savedErrno;
    return;
  }
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  gSignalNanos = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  if (const int fd = gWakeWrite.load(); fd >= 0) {
    // A full pipe already holds a wake-up, so a write that fails loses nothing.
    [[maybe_unused]] const ssize_t woken = ::write(fd, "!", 1);
  }
  errno = savedErrno;
}

class Stoppable : public Clock {
 public:
  explicit Stoppable(std::function<std::optional<TimePoint>()> abandonAt)
      : abandonAt_(std::move(abandonAt)) {}

  TimePoint Now() override { return std::chrono::steady_clock::now(); }

  void SleepUntil(TimePoint deadline) override {
    for (;;) {
      TimePoint until = deadline;
      if (auto abandon = abandonAt_(); abandon) until = std::min(until, *abandon);
      const TimePoint now = Now();
      if (now >= until) return;
      const int fd = gWakeRead.load();
      if (StopSignal() != 0 || fd < 0) {
        std::this_thread::sleep_until(until);
        return;
      }
      // The pipe is never drained: once a signal has come, every later poll returns at
      // once, and the branch above takes over.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      pollfd wake{.fd = fd, .events = POLLIN, .revents = 0};
      (void)::poll(&wake, 1, static_cast<int>(std::min<int64_t>(ms, INT_MAX)));
    }
  }

 private:
  std::function<std::optional<TimePoint>()> abandonAt_;
};

}  // namespace

void CatchStopSignals() {
  int ends[2];
  if (gWakeRead.load() < 0 && ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    gWakeRead = ends[0];
    gWakeWrite = ends[1];
  }
  // Without SA_RESTART: a blocking call (libcurl's poll) returns early, so a request in
  // flight learns of the stop at once instead of at its next progress tick.
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) (void)::sigaction(signal, &action, nullptr);
}

int StopSignal() { return gSignal.load(); }

std::optional<Clock::TimePoint> StopTime() {
  if (StopSignal() == 0) return std::nullopt;
  return Clock::TimePoint(std::chrono::nanoseconds(gSignalNanos.load()));
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

std::shared_ptr<Clock> StoppableClock(std::function<std::optional<Clock::TimePoint>()> abandonAt) {
  return std::make_shared<Stoppable>(std::move(abandonAt));
}

}  // namespace base
