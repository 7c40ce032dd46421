// The harness behind the end-to-end tests: the sample account, the fake service, the
// configuration directory, and the runs of the built binary with what they printed.
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace e2e {
namespace fs = std::filesystem;

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

double Metrics::value(const std::string& name) const {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("\n" + name + " ([0-9.e+]+)\n"))) return -1;
  return std::stod(m[1]);
}

Metrics ReadMetrics(const fs::path& path) {
  Metrics m{"\n" + ReadFileText(path)};
  if (std::system("command -v promtool >/dev/null 2>&1") == 0) {
    const std::string check = "promtool check metrics < '" + path.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << m.text;
  }
  return m;
}

std::vector<nlohmann::ordered_json> ReadLog(const fs::path& path) {
  const std::string text = ReadFileText(path);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the log ends inside a line";
  std::vector<nlohmann::ordered_json> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    auto line = nlohmann::ordered_json::parse(text.substr(start, end - start), nullptr, false);
    EXPECT_TRUE(line.is_object()) << "not a JSON object: " << text.substr(start, end - start);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Events(const std::vector<nlohmann::ordered_json>& lines) {
  std::vector<std::string> names;
  for (const auto& line : lines) names.push_back(line.value("event", "?"));
  return names;
}

namespace {

std::string fromEnvironment(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// The launcher's words, the first made a path that execve takes.
std::vector<std::string> launcher() {
  std::vector<std::string> words;
  std::istringstream text(fromEnvironment("DRIVE_SWEEP_E2E_LAUNCHER", ""));
  for (std::string word; text >> word;) words.push_back(word);
  if (words.empty() || words[0].find('/') != std::string::npos) return words;
  std::istringstream path(fromEnvironment("PATH", "/usr/bin:/bin"));
  for (std::string dir; std::getline(path, dir, ':');) {
    if (!dir.empty() && access((fs::path(dir) / words[0]).c_str(), X_OK) == 0) {
      words[0] = (fs::path(dir) / words[0]).string();
      return words;
    }
  }
  throw std::runtime_error("DRIVE_SWEEP_E2E_LAUNCHER: " + words[0] + " is not in PATH");
}

}  // namespace

const std::string& Binary() {
  static const std::string binary = fromEnvironment("DRIVE_SWEEP_E2E_BINARY", DRIVE_SWEEP_BINARY);
  return binary;
}

std::chrono::steady_clock::duration Allowed(std::chrono::steady_clock::duration bound) {
  static const double scale = [] {
    const double factor =
        std::strtod(fromEnvironment("DRIVE_SWEEP_E2E_TIME_SCALE", "1").c_str(), nullptr);
    return factor >= 1 ? factor : 1.0;
  }();
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(bound * scale);
}

nlohmann::json SampleAccount(nlohmann::json folders) {
  return {{"refresh_token", kToken},
          {"default_drive_id", "default-drive"},
          {"resource_drive_id", kDrive},
          {"folders", std::move(folders)}};
}

Item::Item(std::string id)
    : json_{{"drive_id", kDrive},
            {"file_id", id},
            {"name", id + ".bin"},
            {"type", "file"},
            {"size", 1}} {}

Item& Item::Name(std::string name) {
  json_["name"] = std::move(name);
  return *this;
}

Item& Item::Size(int64_t bytes) {
  json_["size"] = bytes;
  return *this;
}

Item& Item::Type(std::string type) {
  json_["type"] = std::move(type);
  return *this;
}

Item& Item::AgeDays(int64_t days) {
  json_["age_days"] = days;
  return *this;
}

Item& Item::AgeHours(int64_t hours) {
  json_["age_hours"] = hours;
  return *this;
}

Item& Item::Times(std::string created, std::string updated) {
  json_["created_at"] = std::move(created);
  json_["updated_at"] = std::move(updated);
  return *this;
}

Item OldItem(std::string id) { return std::move(Item(std::move(id)).AgeDays(9)); }

nlohmann::json OldItems(const std::string& prefix, int count) {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 1; i <= count; ++i) items.push_back(OldItem(prefix + std::to_string(i)));
  return items;
}

nlohmann::json NamedFile(std::string id, int64_t ageDays, int64_t size) {
  return Item(id).Name(id).AgeDays(ageDays).Size(size);
}

nlohmann::json NamedFolder(std::string id, int64_t ageDays) {
  return Item(id).Name(id).AgeDays(ageDays).Size(0).Type("folder");
}

Harness::Harness(const nlohmann::json& account, std::optional<std::string> refreshToken) {
  // A run that ends while the fake is still writing must not take the test down with it.
  signal(SIGPIPE, SIG_IGN);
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

// The service's threads read the account and write into the directory: it stops first.
Harness::~Harness() { server_.reset(); }

void Harness::WriteConfig(const std::string& name, const std::string& content) {
  std::ofstream(config_ / name, std::ios::binary | std::ios::trunc) << content;
}

std::optional<std::string> Harness::ReadConfig(const std::string& name) const {
  if (!fs::exists(config_ / name)) return std::nullopt;
  return ReadFileText(config_ / name);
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
      if (r.path == "/v3/file/delete" || r.path.starts_with("/v2/recyclebin/")) {
        call += " " + body.value("file_id", "");
      }
      if (r.path == "/v3/batch" && body.contains("requests") && body["requests"].is_array()) {
        std::string ids;
        for (const auto& member : body["requests"]) {
          ids += (ids.empty() ? "" : ",") + member.value("id", "");
        }
        call += " " + ids;
      }
    }
    calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> Harness::argv(const std::vector<std::string>& args) const {
  static const std::vector<std::string> start = launcher();
  std::vector<std::string> argv = start;
  argv.insert(argv.end(), {Binary(), "-src", config_.string()});
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> Harness::env(const std::string& tz) const {
  // Only what a run needs, so the machine's own proxy or trust settings cannot leak in.
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "TZ=" + tz,
                               "SSL_CERT_FILE=" + server_->Tls().caFile,
                               "SSL_CERT_DIR=" + (root_ / "no-such-dir").string()};
  env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
  return env;
}

void Harness::SetEnv(const std::string& name, const std::string& value) {
  extraEnv_.push_back(name + "=" + value);
}

namespace {

// A command line and environment laid out as execve takes them. Built whole before fork:
// the fake service's threads may hold the allocator's lock at that moment, and the child,
// a copy with only the forking thread, would wait for it forever.
class ExecImage {
 public:
  ExecImage(std::vector<std::string> argv, std::vector<std::string> env)
      : argv_(std::move(argv)), env_(std::move(env)) {
    for (auto& a : argv_) argvPointers_.push_back(a.data());
    for (auto& e : env_) envPointers_.push_back(e.data());
    argvPointers_.push_back(nullptr);
    envPointers_.push_back(nullptr);
  }
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;

  char* const* Argv() const { return argvPointers_.data(); }
  char* const* Env() const { return envPointers_.data(); }

 private:
  std::vector<std::string> argv_, env_;
  std::vector<char*> argvPointers_, envPointers_;
};

// What the child's standard streams become; -1 keeps this process's.
struct ChildStreams {
  int in = -1, out = -1, err = -1;
  // A terminal's subsidiary side, made the child's controlling terminal as a login makes it.
  bool controllingTerminal = false;
  rlim_t fileSizeLimit = 0;  // 0: none
};

// Forks and execs `image`. The child calls only async-signal-safe functions: the tests run
// the fake service's threads, and a run may start while another thread starts one too.
pid_t spawn(const ExecImage& image, const ChildStreams& streams) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  if (pid > 0) return pid;
  if (streams.controllingTerminal && (setsid() < 0 || ioctl(streams.in, TIOCSCTTY, 0) < 0)) {
    _exit(127);
  }
  const int targets[] = {streams.in, streams.out, streams.err};
  for (int fd = 0; fd < 3; ++fd) {
    // dup2 onto itself would keep close-on-exec set, and the stream would close at exec.
    if (targets[fd] == fd && fcntl(fd, F_SETFD, 0) < 0) _exit(127);
    if (targets[fd] >= 0 && targets[fd] != fd && dup2(targets[fd], fd) < 0) _exit(127);
  }
  if (streams.fileSizeLimit > 0) {
    // Past the limit a write fails with EFBIG instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{streams.fileSizeLimit, streams.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  execve(image.Argv()[0], image.Argv(), image.Env());
  _exit(127);
}

// How the child ended, as a shell reports it; -1, with a test failure, if it cannot be
// learnt. Only an interrupted wait is tried again: any other error (ECHILD) would repeat
// for ever.
int waitFor(pid_t pid, rusage* usage = nullptr) {
  int status = 0;
  while (wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waiting for run " << pid << ": " << std::strerror(errno);
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads each source into its sink until all are closed at the other end, then closes them.
// A terminal reports its end as EIO once the child has gone and the last byte was read.
void drain(std::vector<std::pair<int, std::string*>> sources) {
  std::vector<pollfd> fds;
  for (const auto& [fd, sink] : sources) fds.push_back({fd, POLLIN, 0});
  size_t open = fds.size();
  while (open > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[i].second->append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
}

// A pseudo-terminal of `columns` columns: the side this process reads, and the side the
// child gets. Both close at exec, so that a run another thread starts meanwhile cannot
// hold this terminal open (forkpty leaves them open). Throws on failure.
std::pair<int, int> openTerminal(unsigned short columns) {
  const int screen = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (screen < 0) throw std::runtime_error("posix_openpt failed");
  char name[128];
  if (grantpt(screen) != 0 || unlockpt(screen) != 0 || ptsname_r(screen, name, sizeof name) != 0) {
    close(screen);
    throw std::runtime_error("cannot set up a pseudo-terminal");
  }
  const int childSide = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  if (childSide < 0 || ioctl(childSide, TIOCSWINSZ, &size) != 0) {
    close(screen);
    if (childSide >= 0) close(childSide);
    throw std::runtime_error("cannot open the pseudo-terminal " + std::string(name));
  }
  return {screen, childSide};
}

}  // namespace

RunResult Harness::Run(std::vector<std::string> args, std::string tz, rlim_t fileSizeLimit) {
  const ExecImage image(argv(args), env(tz));
  // Pipes, not files, so that a file size limit does not touch what the run prints.
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  try {
    pid = spawn(image, {.out = outPipe[1], .err = errPipe[1], .fileSizeLimit = fileSizeLimit});
  } catch (...) {
    for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    throw;
  }
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult result;
  drain({{outPipe[0], &result.out}, {errPipe[0], &result.err}});
  rusage usage{};
  result.exitCode = waitFor(pid, &usage);
  result.elapsed = std::chrono::steady_clock::now() - start;
  result.peakRssKb = usage.ru_maxrss;
  checkNoToken(result);
  return result;
}

RunResult Harness::RunInTerminal(std::vector<std::string> args, std::string term,
                                 unsigned short columns) {
  auto environment = env("UTC");
  environment.push_back("TERM=" + term);
  const ExecImage image(argv(args), std::move(environment));
  const auto [screen, childSide] = openTerminal(columns);
  pid_t pid = -1;
  try {
    pid = spawn(image,
                {.in = childSide, .out = childSide, .err = childSide, .controllingTerminal = true});
  } catch (...) {
    close(screen);
    close(childSide);
    throw;
  }
  // Only the child may hold its side open, or ours never sees the end.
  close(childSide);
  RunResult result;
  drain({{screen, &result.out}});
  result.exitCode = waitFor(pid);
  checkNoToken(result);
  return result;
}

RunResult Harness::RunWithStderrInTerminal(std::vector<std::string> args, std::string term) {
  auto environment = env("UTC");
  environment.push_back("TERM=" + term);
  const ExecImage image(argv(args), std::move(environment));
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const auto [screen, childSide] = openTerminal(80);
  pid_t pid = -1;
  try {
    pid = spawn(
        image, {.in = childSide, .out = outPipe[1], .err = childSide, .controllingTerminal = true});
  } catch (...) {
    close(screen);
    close(childSide);
    close(outPipe[0]);
    close(outPipe[1]);
    throw;
  }
  // Only the child may hold its ends open, or ours never see the end.
  close(childSide);
  close(outPipe[1]);
  RunResult result;
  drain({{outPipe[0], &result.out}, {screen, &result.err}});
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
  const ExecImage image(argv(args), env(tz));
  Child child;
  const int number = ++spawned_;
  child.out = root_ / ("run-" + std::to_string(number) + ".out");
  child.err = root_ / ("run-" + std::to_string(number) + ".err");
  const int outFd = open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errFd = open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (outFd < 0 || errFd < 0) {
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
    throw std::runtime_error("cannot create the output files");
  }
  try {
    child.pid = spawn(image, {.out = outFd, .err = errFd});
  } catch (...) {
    close(outFd);
    close(errFd);
    throw;
  }
  close(outFd);
  close(errFd);
  return child;
}

RunResult Harness::Reap(const Child& child) {
  RunResult result;
  result.exitCode = waitFor(child.pid);
  result.out = ReadFileText(child.out);
  result.err = ReadFileText(child.err);
  checkNoToken(result);
  return result;
}

std::string ReportNames(const std::string& out) {
  std::string result;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    result += line.substr(line.rfind('\t') + 1) + "\n";
  }
  return result;
}

std::vector<std::string> Deletions(const Harness& h) {
  std::vector<std::string> deleted;
  for (const auto& req : h.Requests()) {
    if (req.path == "/v3/file/delete") {
      deleted.push_back(nlohmann::json::parse(req.body)["file_id"].get<std::string>());
    }
  }
  return deleted;
}

void ExpectNoLapsedToken(Harness& h, std::chrono::seconds life) {
  const auto requests = h.Requests();
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    if (r.path == "/v2/account/token") {
      EXPECT_EQ(r.Header("Authorization"), std::nullopt) << i;
      continue;
    }
    const auto authorization = r.Header("Authorization").value_or("");
    ASSERT_TRUE(authorization.starts_with("Bearer ")) << i;
    const auto issued = h.Account().IssuedAt(authorization.substr(7));
    ASSERT_TRUE(issued.has_value()) << i;
    EXPECT_LT(r.arrival - *issued, life) << i;
  }
}

std::vector<nlohmann::ordered_json> WithEvent(const std::vector<nlohmann::ordered_json>& lines,
                                              const std::string& event) {
  std::vector<nlohmann::ordered_json> found;
  for (const auto& line : lines) {
    if (line["event"] == event) found.push_back(line);
  }
  return found;
}

}  // namespace e2e
