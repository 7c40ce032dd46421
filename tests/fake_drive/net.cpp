// Loopback sockets and connection threads for the fakes; see net.h.
#include "fake_drive/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace fake_drive {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Port 0 lets the kernel choose; the port actually bound is read back and stored in boundPort. The
// caller owns the returned descriptor.
int ListenLoopback(int port, int& boundPort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = loopback(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
    // Taken before close(), which may overwrite errno.
    const std::string cause = std::strerror(errno);
    close(fd);
    throw std::runtime_error("listen on 127.0.0.1:" + std::to_string(port) + ": " + cause);
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  boundPort = ntohs(address.sin_port);
  return fd;
}

// Reports failure as -1 instead of throwing, so a caller can poll a port that is not open yet.
int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// The thread starts in the initialiser list and uses the other members at once, so they must be
// initialised before it.
Acceptor::Acceptor(int listenFd, Serve serve)
    : listenFd_(listenFd), serve_(std::move(serve)), acceptor_([this] { acceptLoop(); }) {}

Acceptor::~Acceptor() { Stop(); }

int Acceptor::Accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

void Acceptor::acceptLoop() {
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Taking the lock before looking at stopping_ leaves no gap: a connection accepted during
    // Stop() is either already in openFds_ and gets shut down, or is closed here.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int connection = ++accepted_;
    openFds_.insert(fd);
    workers_.emplace_back([this, fd, connection] {
      serve_(fd, connection);
      // Erasing and closing under one lock keeps Stop() from shutting down a descriptor number
      // that has since been reused.
      std::lock_guard lock(mutex_);
      openFds_.erase(fd);
      close(fd);
    });
  }
}

void Acceptor::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Wakes accept() and every blocked read; the descriptors are closed by their owners.
    shutdown(listenFd_, SHUT_RDWR);
    for (const int fd : openFds_) shutdown(fd, SHUT_RDWR);
  }
  // Once the accept thread has ended, no new workers can appear, so the swap below takes them all.
  acceptor_.join();
  close(listenFd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // Joined without the lock, because each worker needs it to close its descriptor before it can
  // finish.
  for (auto& worker : workers) worker.join();
}

}  // namespace fake_drive
