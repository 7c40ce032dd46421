// Starting and stopping nghttpx; see h2_front.h.
#include "fake_drive/h2_front.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fake_drive/net.h"

// Runs nghttpx as a child process for as long as the object lives. The constructor picks a port,
// spawns the program and polls until a connection succeeds, so callers can connect as soon as it
// returns; the destructor terminates the child and waits for it.
extern char** environ;

namespace fake_drive {

bool Http2Front::Installed() { return access(kProgram, X_OK) == 0; }

Http2Front::Http2Front(const TlsMaterial& tls, int backendPort) {
  // nghttpx takes a port number, not a socket: pick a free one and release it.
  const int probe = ListenLoopback(0, port_);
  close(probe);

  std::vector<std::string> args{kProgram,
                                "--frontend=127.0.0.1," + std::to_string(port_),
                                "--backend=127.0.0.1," + std::to_string(backendPort),
                                "--workers=1",
                                "--conf=/dev/null",
                                "--no-ocsp",
                                "--errorlog-file=/dev/null",
                                tls.keyFile,
                                tls.certFile};
  // These pointers lead into the strings of `args`, which must stay unchanged until posix_spawn()
  // has returned.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Its start-up notice would land in the middle of the test output.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid_, kProgram, &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  // posix_spawn() returns the error number itself instead of setting errno.
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start nghttpx");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (const int fd = ConnectLoopback(port_); fd >= 0) {
      close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A constructor that throws never reaches its destructor, so the child must be killed and reaped
  // here.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  throw std::runtime_error("nghttpx did not start listening");
}

Http2Front::~Http2Front() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Reaps the child, so none is left as a zombie and the process is gone when the destructor
  // returns.
  waitpid(pid_, nullptr, 0);
}

}  // namespace fake_drive
