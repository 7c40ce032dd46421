// The CONNECT proxy's tunnels: a request head, then bytes relayed both ways until either
// side closes; see connect_proxy.h.
#include "fake_drive/connect_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_drive/net.h"

namespace fake_drive {

namespace {

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a closed peer into a
// false return instead of a SIGPIPE. A size of zero succeeds without a call, which serve() relies
// on when the client sent nothing early.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Blocks until either socket has something, so one thread carries both directions. The end of
// either stream ends the whole tunnel, including a half-close.
void relay(int client, int target) {
  pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
  char buffer[16384];
  for (;;) {
    if (poll(fds, 2, -1) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors also set revents; they go on to recv(), which reports them as n <= 0.
      if (fds[i].revents == 0) continue;
      const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !sendAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(n))) return;
    }
  }
}

}  // namespace

ConnectProxy::ConnectProxy(int targetPort) : targetPort_(targetPort) {
  const int listenFd = ListenLoopback(0, port_);
  acceptor_ = std::make_unique<Acceptor>(listenFd, [this](int fd, int) { serve(fd); });
}

ConnectProxy::~ConnectProxy() { acceptor_->Stop(); }

std::vector<std::string> ConnectProxy::Targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::serve(int fd) {
  std::string head;
  char buffer[4096];
  std::size_t headEnd;
  // One recv() may bring bytes beyond the blank line; they stay in `head` and are forwarded below.
  while ((headEnd = head.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // In "CONNECT a.test:443 HTTP/1.1" the spaces are at 7 and 18, so the target is the 10
  // characters from 8. With no space at all, firstSpace + 1 wraps to 0 and the second search fails
  // too, giving the 405.
  const auto firstSpace = head.find(' ');
  const auto secondSpace = head.find(' ', firstSpace + 1);
  if (head.compare(0, firstSpace, "CONNECT") != 0 || secondSpace == std::string::npos) {
    const std::string refusal = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
    sendAll(fd, refusal.data(), refusal.size());
    return;
  }
  {
    // Recorded before connecting, so a tunnel that ends in a 502 is listed as well.
    std::lock_guard lock(mutex_);
    targets_.push_back(head.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  }
  const int target = ConnectLoopback(targetPort_);
  if (target < 0) {
    const std::string failure = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    sendAll(fd, failure.data(), failure.size());
    return;
  }
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  const std::string early = head.substr(headEnd + 4);
  if (sendAll(fd, established.data(), established.size()) &&
      sendAll(target, early.data(), early.size())) {
    relay(fd, target);
  }
  // The client's socket is shut down by the acceptor on stop; the target's only here.
  close(target);
}

}  // namespace fake_drive
