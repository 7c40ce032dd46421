// What a run and -list share: the outputs (told of every warning and of how the run
// ended), and the two steps from the configuration directory to a signed-in client on the
// chosen drive, kept apart so that a run can apply what it read (the rules file) before
// anything is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/progress.h"
#include "app/stopping.h"
#include "base/error.h"
#include "clean/events.h"
#include "cli/options.h"
#include "config/config.h"
#include "drive/client.h"
#include "http/http.h"

namespace app {

class Session {
 public:
  // `options` and `env` must outlive this.
  Session(const cli::Options& options, Env& env);

  // Every output of the run; the first is `progress`.
  clean::Observers observers;
  Progress progress;
  Stopping stopping;

  // Reads the service addresses (a bad one stops the run before anything is printed or
  // sent), prints "Read config..." and reads the configuration directory.
  base::Status ReadConfig();
  // After ReadConfig: builds the client, prints "Auth..." and signs in (storing the
  // rotated token), prints "Get Storage Type...", looks the user up and picks the drive.
  base::Status SignIn();

  // After ReadConfig.
  const config::Config& Config() const { return *config_; }
  // After SignIn.
  drive::DriveClient& Client() { return *client_; }

  void Warn(std::string text);
  size_t Warnings() const { return warnings_.size(); }
  int64_t Requests() const { return client_ ? client_->RequestCount() : 0; }
  int64_t Retries() const { return retries_; }

  // A run that got to its end, having done `tally`.
  Outcome Finish(const run::Tally& tally);
  // A fatal stop with `error` (`folder`: the folder whose listing failed), after `tally`:
  // the outputs hear of it, then the caller ends the process. A failure once a stop
  // signal has come is that signal's doing (an abandoned request): the run stops by the
  // signal instead.
  Outcome Stop(const base::Error& error, std::string_view folder = {},
               const run::Tally& tally = {});
  // The last event for the outputs, once the exit status of `outcome` is final.
  void Close(const Outcome& outcome);

 private:
  drive::ClientOptions clientOptions();
  Outcome stopBySignal(int signal, const run::Tally& tally);

  const cli::Options& options_;
  Env& env_;
  std::optional<config::ServiceAddresses> addresses_;
  std::optional<config::Config> config_;
  // The client's wire, declared first so that it outlives the client.
  std::shared_ptr<http::Transport> transport_;
  std::optional<drive::DriveClient> client_;
  std::vector<std::string> warnings_;
  bool tokenStored_ = false;
  int64_t retries_ = 0;
  // What the console showed of a stop, for the outputs' last event.
  std::string stopText_;
};

}  // namespace app
