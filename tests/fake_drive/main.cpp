// The fake service as a program, for end-to-end tests and demos:
//   fake-drive [--port N] [--cert-dir DIR] [--plain] [--account FILE]
// Once listening it prints "base_url=URL" and "ca_file=PATH" (empty without TLS) on
// standard output, then serves until SIGINT or SIGTERM, and at the end prints "requests=N"
// and "connections=N" for measurements. With --account it answers as the account FILE
// describes (see account.h); without, every request gets the fake's 404.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "fake_drive/account.h"
#include "fake_drive/fake_drive.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: fake-drive [--port N] [--cert-dir DIR] [--plain] [--account FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fake_drive::ServerOptions options;
  std::string accountFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else if (arg == "--cert-dir" && i + 1 < argc) {
      options.certDir = argv[++i];
    } else if (arg == "--account" && i + 1 < argc) {
      accountFile = argv[++i];
    } else if (arg == "--plain") {
      options.tls = false;
    } else {
      return usage();
    }
  }

  // Block the stop signals before any thread starts, so only sigwait() sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    std::unique_ptr<fake_drive::Account> account;
    if (!accountFile.empty()) {
      std::ifstream in(accountFile);
      if (!in) throw std::runtime_error("cannot read " + accountFile);
      account =
          std::make_unique<fake_drive::Account>(nlohmann::json::parse(in), std::time(nullptr));
    }
    fake_drive::FakeDrive server(options);
    if (account) {
      server.SetHandler(fake_drive::ServeAccount(*account));
    }
    std::printf("base_url=%s\nca_file=%s\n", server.BaseUrl().c_str(), server.Tls().caFile.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    std::printf("requests=%zu\nconnections=%d\n", server.Requests().size(), server.Connections());
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake-drive: %s\n", e.what());
    return 1;
  }
  return 0;
}
