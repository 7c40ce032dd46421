// The token file under crashes and a full disk: the built binary is killed (SIGKILL) at
// spread moments of the second between the token exchange reply and the user lookup, and
// must leave one whole token, the old or the new, with its mode (and, as root, its owner).
// A file system with no room left must keep the old token and warn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::microseconds;
using std::chrono::steady_clock;

constexpr int kKills = 240;
// Runs at once, each with its own fake service, account and configuration directory: the
// kills mostly wait, so this many fit well on two cores.
constexpr int kWorkers = 6;
// The user lookup waits for the one-per-second pacing, so the process lives about a
// second after the exchange reply (two, as the listing waits again); every kill lands
// within the first.
constexpr int64_t kWindowMicros = 1'000'000;
constexpr uid_t kOtherUid = 4242;
constexpr gid_t kOtherGid = 4343;

// Kill `i` of kKills comes this long after the exchange reply was sent. The spread is
// cubic: the first milliseconds, where the reply is read and the file replaced, are
// visited densely (a tenth of the kills within the first millisecond), the rest of the
// second still evenly enough.
microseconds killDelay(int i) {
  const double x = static_cast<double>(i) / kKills;
  return microseconds(static_cast<int64_t>(x * x * x * static_cast<double>(kWindowMicros)));
}

json crashAccount(const std::string& token) {
  return {{"refresh_token", token}, {"folders", {{"f", json::array()}}}};
}

// Learns from the fake service when it has sent the token exchange reply.
class ExchangeWatch {
 public:
  explicit ExchangeWatch(fake_drive::FakeDrive& server) : server_(server) {
    server_.OnReplySent([this](const fake_drive::RecordedRequest& request) {
      if (request.path != "/v2/account/token") return;
      std::lock_guard lock(mu_);
      sent_ = steady_clock::now();
      cv_.notify_all();
    });
  }
  ~ExchangeWatch() { server_.OnReplySent(nullptr); }
  ExchangeWatch(const ExchangeWatch&) = delete;
  ExchangeWatch& operator=(const ExchangeWatch&) = delete;

  void Arm() {
    std::lock_guard lock(mu_);
    sent_.reset();
  }
  std::optional<steady_clock::time_point> Wait() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, Allowed(std::chrono::seconds(10)), [this] { return sent_.has_value(); });
    return sent_;
  }

 private:
  fake_drive::FakeDrive& server_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<steady_clock::time_point> sent_;
};

struct Tally {
  int kills = 0;
  int oldToken = 0;
  int newToken = 0;
  int strays = 0;  // sibling temporary files left by kills, at the end
  microseconds lastOld{0};
  microseconds firstNew{kWindowMicros};
};

struct FileState {
  std::string content;
  unsigned mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

FileState stateOf(const fs::path& file) {
  FileState state;
  std::ifstream in(file, std::ios::binary);
  state.content.assign(std::istreambuf_iterator<char>(in), {});
  struct stat status {};
  EXPECT_EQ(stat(file.c_str(), &status), 0) << file;
  state.mode = status.st_mode & 07777;
  state.uid = status.st_uid;
  state.gid = status.st_gid;
  return state;
}

// One configuration directory killed again and again: kills worker, worker + kWorkers, ...
// so every worker visits the whole spread. Each round starts from the token the account
// holds now, as a person signing in again after losing it would.
Tally killRepeatedly(int worker) {
  Tally tally;
  const std::string start = "crash-" + std::to_string(worker) + "-start";
  Harness h(crashAccount(start), start);
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  ExchangeWatch watch(h.Server());
  const fs::path tokenFile = h.ConfigDir() / "mytoken.txt";
  const bool root = geteuid() == 0;
  unsigned mode = 0600;
  for (int i = worker; i < kKills; i += kWorkers) {
    const std::string before = h.Account().RefreshToken();
    h.WriteConfig("mytoken.txt", before);
    mode = (i / kWorkers) % 2 == 0 ? 0600 : 0640;
    EXPECT_EQ(chmod(tokenFile.c_str(), mode), 0);
    if (root) {
      EXPECT_EQ(chown(tokenFile.c_str(), kOtherUid, kOtherGid), 0);
    }

    watch.Arm();
    const auto child = h.Spawn({"-days", "1"});
    const auto sent = watch.Wait();
    if (sent) std::this_thread::sleep_until(*sent + killDelay(i));
    kill(child.pid, SIGKILL);
    const auto run = h.Reap(child);
    if (!sent) {
      ADD_FAILURE() << "kill " << i << ": no exchange reply within 10 s; " << run.err;
      continue;
    }
    if (run.exitCode != 128 + SIGKILL) {
      ADD_FAILURE() << "kill " << i << " came too late: the run ended with " << run.exitCode;
      continue;
    }
    ++tally.kills;

    const FileState after = stateOf(tokenFile);
    const std::string now = h.Account().RefreshToken();
    if (after.content == before) {
      ++tally.oldToken;
      tally.lastOld = std::max(tally.lastOld, killDelay(i));
    } else if (after.content == now) {
      ++tally.newToken;
      tally.firstNew = std::min(tally.firstNew, killDelay(i));
    } else {
      ADD_FAILURE() << "kill " << i << " after " << killDelay(i).count()
                    << " us: the token file holds neither token but \"" << after.content << '"';
    }
    EXPECT_EQ(after.mode, mode) << "kill " << i;
    if (root) {
      EXPECT_EQ(after.uid, kOtherUid) << "kill " << i;
      EXPECT_EQ(after.gid, kOtherGid) << "kill " << i;
    }
  }

  // Whatever the kills left beside the token file is only ever a sibling temporary file,
  // and a whole run goes through with those lying around.
  for (const auto& entry : fs::directory_iterator(h.ConfigDir())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".mytoken.txt.")) {
      ++tally.strays;
    } else {
      EXPECT_THAT(name, ::testing::AnyOf("mytoken.txt", "api_base.txt", "user_base.txt",
                                         "temp_transfer_folder_id.txt"));
    }
  }
  h.WriteConfig("mytoken.txt", h.Account().RefreshToken());
  const auto run = h.Run({"-days", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Read config...\nAuth...\nGet Storage Type...\nGet Files...\nDone!\n");
  const FileState after = stateOf(tokenFile);
  EXPECT_EQ(after.content, h.Account().RefreshToken());
  EXPECT_EQ(after.mode, mode);
  return tally;
}

TEST(Crash, KilledAnywhereAfterTheExchangeTheFileHoldsTheOldOrTheNewTokenWhole) {
  std::vector<Tally> tallies(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([w, &tallies] { tallies[w] = killRepeatedly(w); });
  }
  for (auto& worker : workers) worker.join();

  Tally total;
  for (const auto& t : tallies) {
    total.kills += t.kills;
    total.oldToken += t.oldToken;
    total.newToken += t.newToken;
    total.strays += t.strays;
    total.lastOld = std::max(total.lastOld, t.lastOld);
    total.firstNew = std::min(total.firstNew, t.firstNew);
  }
  std::cout << "kills: " << total.kills << ", old token kept: " << total.oldToken
            << ", new token stored: " << total.newToken
            << ", temporary files left: " << total.strays << "; latest kill with the old token "
            << total.lastOld.count() << " us, earliest with the new " << total.firstNew.count()
            << " us after the reply\n";
  RecordProperty("kills", total.kills);
  RecordProperty("old_token", total.oldToken);
  RecordProperty("new_token", total.newToken);
  EXPECT_GE(total.kills, 200);
  EXPECT_EQ(total.oldToken + total.newToken, total.kills);
  // Both outcomes, or the spread missed the moment the file is replaced.
  EXPECT_GT(total.oldToken, 0);
  EXPECT_GT(total.newToken, 0);
}

// Mounts a small tmpfs over a directory for the life of the object.
class SmallTmpfs {
 public:
  SmallTmpfs(const fs::path& dir, size_t bytes) : dir_(dir) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) error_ = errno;
  }
  ~SmallTmpfs() {
    if (error_ == 0) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  int Error() const { return error_; }

 private:
  fs::path dir_;
  int error_ = 0;
};

TEST(Crash, AFullFileSystemKeepsTheOldTokenAndWarns) {
  Harness h(crashAccount("full-disk-token"), "full-disk-token");
  h.WriteConfig("temp_transfer_folder_id.txt", "f");
  // The configuration as written, to be put back on the small file system.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(h.ConfigDir())) {
    files[entry.path().filename().string()] = *h.ReadConfig(entry.path().filename().string());
  }
  SmallTmpfs tmpfs(h.ConfigDir(), 64 * 1024);
  if (tmpfs.Error() != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(tmpfs.Error())
                 << "); the file size limit case of Sweep covers a failing write";
  }
  for (const auto& [name, content] : files) h.WriteConfig(name, content);
  const fs::path tokenFile = h.ConfigDir() / "mytoken.txt";
  ASSERT_EQ(chmod(tokenFile.c_str(), 0640), 0);
  {
    // Every page left goes to one filler file.
    std::ofstream filler(h.ConfigDir() / "filler", std::ios::binary);
    const std::string page(4096, 'x');
    while (filler.write(page.data(), page.size()) && filler.flush()) {
    }
  }
  ASSERT_EQ(h.ReadConfig("mytoken.txt"), "full-disk-token");

  const auto run = h.Run({"-days", "1"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err, "warning: the new refresh token could not be stored: write " +
                         tokenFile.string() +
                         ": no space left on device; sign in again before the next run\n");
  EXPECT_THAT(run.out, ::testing::EndsWith("Done!\n"));
  const FileState after = stateOf(tokenFile);
  EXPECT_EQ(after.content, "full-disk-token");
  EXPECT_EQ(after.mode, 0640u);
  for (const auto& entry : fs::directory_iterator(h.ConfigDir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".mytoken.txt."))
        << "a temporary file was left: " << entry.path();
  }
}

}  // namespace
}  // namespace e2e
