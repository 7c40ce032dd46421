// Signing in, as every command that needs the service does it: the configuration
// directory read, then a client signed in on the chosen drive, kept as two steps so that
// a command can check what it read (the rules file) before anything is sent. The rotated
// token is stored the moment it arrives. What a run tells its outputs, its warnings and
// how it stops are the skeleton's (app/command.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/progress.h"
#include "app/stopping.h"
#include "base/error.h"
#include "cli/options.h"
#include "config/config.h"
#include "drive/client.h"
#include "http/http.h"

namespace app {

class Session {
 public:
  // What the client tells on the way: a warning (without "warning: ") and a retry.
  struct Hooks {
    std::function<void(std::string text)> warn;
    std::function<void(const drive::ClientOptions::Retry& retry)> retried;
  };
  // `options`, `env`, `stopping` and `progress` must outlive this.
  Session(const cli::Options& options, Env& env, const Stopping& stopping, Progress& progress,
          Hooks hooks);

  // Reads the service addresses, prints "Read config..." and reads the configuration
  // directory.
  base::Status ReadConfig();
  // After ReadConfig: builds the client, prints "Auth..." and signs in (storing the
  // rotated token), prints "Get Storage Type...", looks the user up and picks the drive.
  base::Status SignIn();

  // After ReadConfig.
  const config::Config& Config() const { return *config_; }
  // After SignIn.
  drive::DriveClient& Client() { return *client_; }

  int64_t Requests() const { return client_ ? client_->RequestCount() : 0; }
  bool TokenStored() const { return tokenStored_; }

 private:
  drive::ClientOptions clientOptions();

  const cli::Options& options_;
  Env& env_;
  const Stopping& stopping_;
  Progress& progress_;
  Hooks hooks_;
  std::optional<config::ServiceAddresses> addresses_;
  std::optional<config::Config> config_;
  // The client's wire, declared first so that it outlives the client.
  std::shared_ptr<http::Transport> transport_;
  std::optional<drive::DriveClient> client_;
  bool tokenStored_ = false;
};

}  // namespace app
