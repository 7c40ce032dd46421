// The one skeleton every command follows (a run, -plan, -apply, -list, -restore), in this
// order: what can be checked without opening anything (-ping's URL), the outputs opened,
// what the command reads before it starts (a plan, the audit log of a run to undo), the
// start told, the configuration read and checked, sign-in, the command's own work, "Done!"
// and the end told, and the close. Every failure goes through one halt, which tells the
// outputs and fixes the exit status; the warnings, the retries and the stop's text are
// kept here, so that every command ends the same way. What a command adds is a Command;
// which outputs it has is a row of kShapes.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/progress.h"
#include "app/session.h"
#include "app/stopping.h"
#include "base/error.h"
#include "civil_time/time.h"
#include "run/events.h"
#include "clean/selection.h"
#include "cli/options.h"
#include "run/records.h"

namespace app {

class Frame;

// What one command adds to the skeleton. No step has a default: a command with nothing
// to do in one says so in its own body.
class Command {
 public:
  virtual ~Command() = default;
  // Before the start is told, nothing sent yet: the files the command reads and checks,
  // and the observers of its own it adds to `frame`. May set the start's days and cutoff.
  virtual base::Status Prepare(Frame& frame, run::RunStart& start) = 0;
  // Whether the work needs the service: false skips the configuration and the sign-in.
  virtual bool SignsIn() const = 0;
  // Once the configuration is read, before sign-in: what the command checks of it.
  virtual base::Status Configured(Frame& frame) = 0;
  // Once signed in: the command's work, and what it did or why it stopped.
  virtual std::expected<run::Tally, clean::Halt> Work(Frame& frame) = 0;
  // After "Done!" and the end told to the outputs: the lines the console ends with.
  virtual void Closing(const run::Tally& tally) = 0;
};

// Which outputs a command has.
enum class Shape : unsigned char {
  kCleaning,  // a run, -plan, -apply: every output
  kRestore,   // its own report lines; the rest as a run's
  kListing,   // its lines and warnings alone: no start, audit log, metrics or pings
};

class Frame {
 public:
  // `options` and `env` must outlive this.
  Frame(const cli::Options& options, Env& env, Shape shape);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // The command's run, from the first check to the close.
  Outcome Execute(Command& command);

  // For the command's steps.
  const cli::Options& Options() const { return options_; }
  Env& Environment() { return env_; }
  civil_time::Time Now() const;
  // Every output of the run; the first is Progress().
  run::Observers& Observers() { return observers_; }
  app::Progress& Progress() { return progress_; }
  const app::Stopping& Stopping() const { return stopping_; }
  // After the sign-in.
  app::Session& Session() { return session_; }
  // A failure the run survives, without "warning: ": the outputs hear it, and the run
  // ends with status 1.
  void Warn(std::string text);

 private:
  class Outputs;

  Outcome steps(Command& command);
  Outcome finish(const run::Tally& tally);
  // The one halt: fatal with `error` (`folder`: the folder whose listing failed) after
  // `tally`, unless a stop signal has come, whose doing the failure is.
  Outcome halt(const base::Error& error, std::string_view folder = {},
               const run::Tally& tally = {});
  Outcome stopBySignal(int signal, const run::Tally& tally);
  void retried(const drive::ClientOptions::Retry& retry);

  const cli::Options& options_;
  Env& env_;
  Shape shape_;
  std::string runId_;
  base::Clock::TimePoint started_;
  run::Observers observers_;
  app::Progress progress_;
  app::Stopping stopping_;
  app::Session session_;
  std::unique_ptr<Outputs> outputs_;
  std::vector<std::string> warnings_;
  int64_t retries_ = 0;
  // What the console showed of a stop, for the outputs' last event.
  std::string stopText_;
};

}  // namespace app
