#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace e2e {
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

nlohmann::json SampleAccount(nlohmann::json folders) {
  return {{"refresh_token", kToken},
          {"default_drive_id", "default-drive"},
          {"resource_drive_id", kDrive},
          {"folders", std::move(folders)}};
}

Harness::Harness(const nlohmann::json& account, std::optional<std::string> refreshToken) {
  // A run that ends while the fake is still writing must not take the test down with it.
  signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/drive-sweep-e2e-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  config_ = root_ / "config";
  fs::create_directories(config_);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  account_ = std::make_unique<fake_drive::Account>(account, now);
  server_ = std::make_unique<fake_drive::FakeDrive>(
      fake_drive::ServerOptions{0, true, (root_ / "tls").string()});
  server_->SetHandler(fake_drive::ServeAccount(*account_));
  WriteConfig("api_base.txt", server_->BaseUrl());
  WriteConfig("user_base.txt", server_->BaseUrl() + "/");
  if (refreshToken) {
    WriteConfig("mytoken.txt", *refreshToken);
    std::lock_guard lock(tokensMutex_);
    tokens_.push_back(*refreshToken);
  }
}

Harness::~Harness() {
  server_.reset();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void Harness::WriteConfig(const std::string& name, const std::string& content) {
  std::ofstream(config_ / name, std::ios::binary | std::ios::trunc) << content;
}

std::optional<std::string> Harness::ReadConfig(const std::string& name) const {
  if (!fs::exists(config_ / name)) return std::nullopt;
  return slurp(config_ / name);
}

std::vector<std::string> Harness::Calls() const {
  std::vector<std::string> calls;
  for (const auto& r : server_->Requests()) {
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    std::string call = r.path;
    if (body.is_object()) {
      if (body.contains("parent_file_id")) call += " " + body["parent_file_id"].get<std::string>();
      if (body.contains("marker") && !body["marker"].get<std::string>().empty()) {
        call += " @" + body["marker"].get<std::string>();
      }
      if (r.path == "/v3/file/delete") call += " " + body.value("file_id", "");
    }
    calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> Harness::argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{DRIVE_SWEEP_BINARY, "-src", config_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> Harness::env(const std::string& tz) const {
  // Only what a run needs, so the machine's own proxy or trust settings cannot leak in.
  return {"PATH=/usr/bin:/bin", "TZ=" + tz, "SSL_CERT_FILE=" + server_->Tls().caFile,
          "SSL_CERT_DIR=" + (root_ / "no-such-dir").string()};
}

namespace {

[[noreturn]] void exec(std::vector<std::string> argv, std::vector<std::string> env) {
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  for (auto& e : env) cenv.push_back(e.data());
  cargv.push_back(nullptr);
  cenv.push_back(nullptr);
  execve(cargv[0], cargv.data(), cenv.data());
  _exit(127);
}

int waitFor(pid_t pid, rusage* usage = nullptr) {
  int status = 0;
  while (wait4(pid, &status, 0, usage) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunResult Harness::Run(std::vector<std::string> args, std::string tz, rlim_t fileSizeLimit) {
  auto argv = this->argv(args);
  auto env = this->env(tz);

  // Pipes, not files, so that a file size limit does not touch what the run prints.
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0) _exit(127);
    if (fileSizeLimit > 0) {
      // Past the limit a write fails with EFBIG instead of killing the process.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    exec(argv, env);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  rusage usage{};
  result.exitCode = waitFor(pid, &usage);
  result.elapsed = std::chrono::steady_clock::now() - start;
  result.peakRssKb = usage.ru_maxrss;
  checkNoToken(result);
  return result;
}

RunResult Harness::RunInTerminal(std::vector<std::string> args, std::string term,
                                 unsigned short columns) {
  auto argv = this->argv(args);
  auto env = this->env("UTC");
  env.push_back("TERM=" + term);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) exec(argv, env);
  RunResult result;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has gone and the last byte was read
    }
  }
  close(master);
  result.exitCode = waitFor(pid);
  checkNoToken(result);
  return result;
}

RunResult Harness::RunWithStderrInTerminal(std::vector<std::string> args, std::string term) {
  auto argv = this->argv(args);
  auto env = this->env("UTC");
  env.push_back("TERM=" + term);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (dup2(outPipe[1], 1) < 0) _exit(127);
    exec(argv, env);
  }
  close(outPipe[1]);
  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {master, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // The terminal ends with EIO once the child has gone and the last byte was read.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  result.exitCode = waitFor(pid);
  checkNoToken(result);
  return result;
}

void Harness::checkNoToken(const RunResult& result) {
  std::lock_guard lock(tokensMutex_);
  // Every token the account ever handed out: a run that renews has seen several.
  for (auto& token : account_->Tokens()) tokens_.push_back(std::move(token));
  for (const auto& token : tokens_) {
    if (token.empty()) continue;
    EXPECT_EQ(result.out.find(token), std::string::npos) << "a token on standard output";
    EXPECT_EQ(result.err.find(token), std::string::npos) << "a token on standard error";
  }
}

Harness::Child Harness::Spawn(std::vector<std::string> args, std::string tz) {
  std::vector<std::string> argv{DRIVE_SWEEP_BINARY, "-src", config_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "TZ=" + tz,
                               "SSL_CERT_FILE=" + server_->Tls().caFile,
                               "SSL_CERT_DIR=" + (root_ / "no-such-dir").string()};
  // Everything the child needs is built before fork: tests using this run threads.
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  for (auto& e : env) cenv.push_back(e.data());
  cargv.push_back(nullptr);
  cenv.push_back(nullptr);
  Child child;
  ++spawned_;
  child.out = root_ / ("run-" + std::to_string(spawned_) + ".out");
  child.err = root_ / ("run-" + std::to_string(spawned_) + ".err");
  const int outFd = open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errFd = open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot create the output files");
  child.pid = fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) {
    if (dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) _exit(127);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  close(outFd);
  close(errFd);
  return child;
}

RunResult Harness::Reap(const Child& child) {
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0) {
  }
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(child.out);
  result.err = slurp(child.err);
  // Every token the account ever handed out: a run that renews has seen several.
  for (auto& token : account_->Tokens()) tokens_.push_back(std::move(token));
  for (const auto& token : tokens_) {
    if (token.empty()) continue;
    EXPECT_EQ(result.out.find(token), std::string::npos) << "a token on standard output";
    EXPECT_EQ(result.err.find(token), std::string::npos) << "a token on standard error";
  }
  return result;
}

}  // namespace e2e
