// The fake service as a program, for end-to-end tests and demos:
//   fake-drive [--port N] [--cert-dir DIR] [--plain] [--account FILE]
//              [--faults-seed S] [--fault-rate R] [--stats FILE]
// Once listening it prints "base_url=URL" and "ca_file=PATH" (empty without TLS) on
// standard output, then serves until SIGINT or SIGTERM, and at the end prints "requests=N"
// and "connections=N" for measurements. With --account it answers as the account FILE
// describes (see account.h); without, every request gets the fake's 404.
// --faults-seed and --fault-rate set the seed and rate of the account's "random_faults",
// adding that member if the description has none. --stats writes FILE at the end and on
// each SIGUSR1, replacing it whole: {"requests": N, "connections": N, "deleted": {file ID:
// times deleted}, "faults": [the account's fault log], "refresh_token": the one that signs
// in now, i.e. the last handed out}.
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
               "usage: fake-drive [--port N] [--cert-dir DIR] [--plain] [--account FILE]\n"
               "                  [--faults-seed S] [--fault-rate R] [--stats FILE]\n");
  return 2;
}

// A reader polling the file never sees half of it: written beside it, then renamed.
void writeStats(const std::string& file, const fake_drive::FakeDrive& server,
                const fake_drive::Account* account) {
  nlohmann::json stats = {{"requests", server.Requests().size()},
                          {"connections", server.Connections()},
                          {"deleted", nlohmann::json::object()},
                          {"faults", nlohmann::json::array()}};
  if (account != nullptr) {
    stats["deleted"] = account->DeleteCounts();
    stats["faults"] = account->FaultLog();
    stats["refresh_token"] = account->RefreshToken();
  }
  // What came last: a run that stopped must have sent nothing after its stop's cause.
  if (const auto requests = server.Requests(); !requests.empty()) {
    stats["last_path"] = requests.back().path;
  }
  const std::string partial = file + ".partial";
  std::ofstream(partial, std::ios::trunc) << stats.dump(2) << "\n";
  if (std::rename(partial.c_str(), file.c_str()) != 0) {
    throw std::runtime_error("cannot write " + file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fake_drive::ServerOptions options;
  std::string accountFile;
  std::string statsFile;
  nlohmann::json randomFaults = nlohmann::json::object();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else if (arg == "--cert-dir" && i + 1 < argc) {
      options.certDir = argv[++i];
    } else if (arg == "--account" && i + 1 < argc) {
      accountFile = argv[++i];
    } else if (arg == "--faults-seed" && i + 1 < argc) {
      randomFaults["seed"] = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--fault-rate" && i + 1 < argc) {
      randomFaults["rate"] = std::strtod(argv[++i], nullptr);
    } else if (arg == "--stats" && i + 1 < argc) {
      statsFile = argv[++i];
    } else if (arg == "--plain") {
      options.tls = false;
    } else {
      return usage();
    }
  }
  if (!randomFaults.empty() && accountFile.empty()) return usage();

  // Block the stop signals before any thread starts, so only sigwait() sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    std::unique_ptr<fake_drive::Account> account;
    if (!accountFile.empty()) {
      std::ifstream in(accountFile);
      if (!in) throw std::runtime_error("cannot read " + accountFile);
      nlohmann::json description = nlohmann::json::parse(in);
      if (!randomFaults.empty()) description["random_faults"].update(randomFaults);
      account = std::make_unique<fake_drive::Account>(description, std::time(nullptr));
    }
    fake_drive::FakeDrive server(options);
    if (account) {
      server.SetHandler(fake_drive::ServeAccount(*account));
    }
    std::printf("base_url=%s\nca_file=%s\n", server.BaseUrl().c_str(), server.Tls().caFile.c_str());
    std::fflush(stdout);
    int signal = 0;
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1) {
      if (!statsFile.empty()) writeStats(statsFile, server, account.get());
    }
    server.Stop();
    if (!statsFile.empty()) writeStats(statsFile, server, account.get());
    std::printf("requests=%zu\nconnections=%d\n", server.Requests().size(), server.Connections());
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake-drive: %s\n", e.what());
    return 1;
  }
  return 0;
}
