// A minimal HTTP CONNECT proxy on 127.0.0.1 for tests: it records each tunnel's target
// and connects every tunnel to one local port whatever host it names, so made-up host
// names reach the fake service.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fake_drive {

class Acceptor;

class ConnectProxy {
 public:
  explicit ConnectProxy(int targetPort);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The "host:port" of each CONNECT request, in arrival order.
  std::vector<std::string> Targets() const;

 private:
  void serve(int fd);

  int targetPort_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::unique_ptr<Acceptor> acceptor_;
};

}  // namespace fake_drive
