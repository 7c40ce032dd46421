// Loopback sockets and the bookkeeping of connection threads, shared by the fake service
// and the fake proxy. Test code: failures to set up throw std::runtime_error.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace fake_drive {

// A listening TCP socket on 127.0.0.1; port 0 picks a free one. Returns the descriptor
// and sets `boundPort`.
int ListenLoopback(int port, int& boundPort);

// A connected socket to 127.0.0.1:port, or -1.
int ConnectLoopback(int port);

// Runs an accept loop on `listenFd` and one thread per accepted connection. Stop() wakes
// every blocked thread by shutting its socket down, then joins them all.
class Acceptor {
 public:
  using Serve = std::function<void(int fd, int connection)>;
  Acceptor(int listenFd, Serve serve);
  ~Acceptor();
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  void Stop();
  int Accepted() const;

 private:
  void acceptLoop();

  int listenFd_;
  Serve serve_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  int accepted_ = 0;
  std::set<int> openFds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace fake_drive
