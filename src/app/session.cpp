#include "app/session.h"

#include <chrono>
#include <utility>

#include "base/atomic_write.h"
#include "base/duration.h"
#include "console/output.h"
#include "console/status_line.h"

namespace app {

Session::Session(const cli::Options& options, Env& env, const Stopping& stopping,
                 Progress& progress, Hooks hooks)
    : options_(options),
      env_(env),
      stopping_(stopping),
      progress_(progress),
      hooks_(std::move(hooks)) {}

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
    return stopping_.AbandonRequest(client_ && client_->AwaitingVitalReply());
  });
  client_.emplace(*transport_, *env_.clock, clientOptions());

  console::PrintLine("Auth...");
  progress_.stage = "signing in";
  // Either failure stops the run whatever the drive says of it, so only its error, with the
  // service's account and the hint among its details, goes on to the fatal stop.
  if (auto signedIn = client_->SignIn(std::move(config_->refreshToken)); !signedIn) {
    return std::unexpected(std::move(signedIn.error().error));
  }
  // An exchange answered after a stop signal had its reply read and stored; no more.
  if (stopping_.Asked()) return base::Fail("stopping");

  console::PrintLine("Get Storage Type...");
  progress_.stage = "looking up the user";
  auto user = client_->GetUser();
  if (!user) return std::unexpected(std::move(user.error().error));
  client_->UseDrive(drive::ChooseDrive(*user, config_->useDefaultDrive));
  return {};
}

drive::ClientOptions Session::clientOptions() {
  drive::ClientOptions client;
  client.addresses = std::move(*addresses_);
  client.storeToken = [this, tokenPath = config_->tokenPath](std::string_view token) {
    auto stored = base::StoreFile(tokenPath, token);
    if (stored) tokenStored_ = true;
    return stored;
  };
  client.warn = [this](std::string_view text) { hooks_.warn(std::string(text)); };
  client.retries = options_.retries;
  client.stopping = [this] { return stopping_.Asked(); };
  // A retry line is not a warning: a call that succeeds in the end leaves the exit status
  // alone. The status line then shows the wait until the next report replaces it.
  client.retrying = [](std::string_view line, std::chrono::nanoseconds wait) {
    console::PrintErrorLine(line);
    console::ShowStatus("waiting " + base::FormatDurationToTenth(wait) + " to retry");
  };
  client.retried = hooks_.retried;
  return client;
}

}  // namespace app
