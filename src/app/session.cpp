#include "app/session.h"

#include <chrono>
#include <utility>

#include "base/atomic_write.h"
#include "base/duration.h"
#include "base/exit_status.h"
#include "base/stop_signal.h"
#include "console/output.h"
#include "console/panic.h"
#include "console/status_line.h"

namespace app {

Session::Session(const cli::Options& options, Env& env)
    : progress(options.dryRun), stopping(env), options_(options), env_(env) {
  observers.Add(progress);
}

base::Status Session::ReadConfig() {
  auto addresses = config::ReadServiceAddresses(options_.configDir);
  if (!addresses) return std::unexpected(addresses.error());
  addresses_ = std::move(*addresses);

  console::PrintLine("Read config...");
  auto read = config::Read(options_.configDir);
  if (!read) return std::unexpected(read.error());
  config_ = std::move(*read);
  return {};
}

base::Status Session::SignIn() {
  transport_ = env_.transport(options_.timeout, [this] {
    return stopping.AbandonRequest(client_ && client_->AwaitingVitalReply());
  });
  client_.emplace(*transport_, *env_.clock, clientOptions());

  console::PrintLine("Auth...");
  progress.stage = "signing in";
  if (auto signedIn = client_->SignIn(std::move(config_->refreshToken)); !signedIn) {
    return signedIn;
  }
  // An exchange answered after a stop signal had its reply read and stored; no more.
  if (stopping.Asked()) return base::Fail("stopping");

  console::PrintLine("Get Storage Type...");
  progress.stage = "looking up the user";
  auto user = client_->GetUser();
  if (!user) return std::unexpected(user.error());
  client_->UseDrive(drive::ChooseDrive(*user, config_->useDefaultDrive));
  return {};
}

void Session::Warn(std::string text) {
  warnings_.push_back(std::move(text));
  observers.Warned(warnings_.back());
}

Outcome Session::Finish(const run::Tally& tally) {
  Outcome outcome;
  outcome.exitStatus = base::ExitStatusAfter(warnings_.size());
  outcome.tally = tally;
  outcome.requests = Requests();
  outcome.warnings = warnings_;
  outcome.state = {progress.stage, outcome.requests, tokenStored_};
  return outcome;
}

Outcome Session::Stop(const base::Error& error, std::string_view folder, const run::Tally& tally) {
  if (const int signal = stopping.Signal(); signal != 0) return stopBySignal(signal, tally);
  Outcome outcome = Finish(tally);
  outcome.exitStatus = base::kExitFatal;
  outcome.fatal = error;
  observers.Stopped({.exitStatus = outcome.exitStatus,
                     .error = error.text,
                     .folder = std::string(folder),
                     .signal = {},
                     .tally = tally,
                     .requests = outcome.requests,
                     .retries = retries_});
  stopText_ = console::FatalStopText(error, outcome.state);
  return outcome;
}

Outcome Session::stopBySignal(int signal, const run::Tally& tally) {
  const std::string name = base::SignalName(signal);
  stopText_ = StoppedLine(signal);
  console::ClearStatus();
  console::PrintErrorLine(stopText_);
  Outcome outcome = Finish(tally);
  outcome.exitStatus = StoppedExitStatus(signal);
  outcome.stopSignal = signal;
  observers.Stopped({.exitStatus = outcome.exitStatus,
                     .error = name + " before the run's end",
                     .folder = {},
                     .signal = name,
                     .tally = tally,
                     .requests = outcome.requests,
                     .retries = retries_});
  return outcome;
}

void Session::Close(const Outcome& outcome) {
  observers.Closed({.exitStatus = outcome.exitStatus,
                    .completed = outcome.completed,
                    .tally = outcome.tally,
                    .requests = outcome.requests,
                    .retries = retries_,
                    .stopText = stopText_});
}

drive::ClientOptions Session::clientOptions() {
  drive::ClientOptions client;
  client.addresses = std::move(*addresses_);
  client.storeToken = [this, tokenPath = config_->tokenPath](std::string_view token) {
    auto stored = base::StoreFile(tokenPath, token);
    if (stored) tokenStored_ = true;
    return stored;
  };
  client.warn = [this](std::string_view text) { Warn(std::string(text)); };
  client.retries = options_.retries;
  client.stopping = [this] { return stopping.Asked(); };
  // A retry line is not a warning: a call that succeeds in the end leaves the exit status
  // alone. The status line then shows the wait until the next report replaces it.
  client.retrying = [](std::string_view line, std::chrono::nanoseconds wait) {
    console::PrintErrorLine(line);
    console::ShowStatus("waiting " + base::FormatDurationToTenth(wait) + " to retry");
  };
  client.retried = [this](const drive::ClientOptions::Retry& retry) {
    ++retries_;
    run::Retry note{.request = std::string(retry.request),
                    .folder = {},
                    .fileId = {},
                    .error = std::string(retry.error),
                    .waitSeconds = std::chrono::duration<double>(retry.wait).count(),
                    .attempt = retry.attempt,
                    .of = retry.of};
    const bool removal = note.request == "delete" || note.request == "trash";
    if (note.request == "list" || removal || note.request == "batch") {
      note.folder = progress.folder;
    }
    if (removal) note.fileId = progress.fileId;
    observers.Retried(note);
  };
  return client;
}

}  // namespace app
