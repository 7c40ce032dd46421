// An HTTPS fake of the drive service for tests and demos. It listens on 127.0.0.1,
// records every request and answers from a script: replies queued per path first, then
// the handler, then a 404. It speaks HTTP/1.1 only; put nghttpx in front of it for
// HTTP/2. It knows nothing of the service's operations: a handler supplies those.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_drive/tls_material.h"
#include "fake_drive/wire.h"

namespace fake_drive {

using Handler = std::function<Reply(const RecordedRequest&)>;

struct ServerOptions {
  int port = 0;         // 0: a free port
  bool tls = true;      // false: plain HTTP, for a TLS-terminating proxy in front
  std::string certDir;  // where the TLS material goes; empty: a temporary directory
};

class Acceptor;

class FakeDrive {
 public:
  explicit FakeDrive(ServerOptions options = {});
  ~FakeDrive();
  FakeDrive(const FakeDrive&) = delete;
  FakeDrive& operator=(const FakeDrive&) = delete;

  int Port() const { return port_; }
  // "https://127.0.0.1:PORT" (or http:// without TLS).
  std::string BaseUrl() const;
  // The same port under another of ServerNames(), e.g. "https://localhost:PORT/path".
  std::string UrlFor(const std::string& host, const std::string& path) const;
  const TlsMaterial& Tls() const { return tls_; }

  void SetHandler(Handler handler);
  // Answers the next request for `path` (the query ignored) with `reply`, before the handler.
  void Enqueue(const std::string& path, Reply reply);

  // Called on the connection's thread once a reply has been written for a request, e.g.
  // for a test that must act right after the client was answered.
  void OnReplySent(std::function<void(const RecordedRequest&)> sent);

  std::vector<RecordedRequest> Requests() const;
  // How many TCP connections were accepted.
  int Connections() const;

  void Stop();

 private:
  void serve(int fd, int connection);
  Reply answer(const RecordedRequest& request);
  // Waits `delay` unless the server stops first; false when it stopped.
  bool pause(std::chrono::milliseconds delay);
  // Sends nothing on `fd` until `limit` passes (zero: no limit), the server stops, or the
  // client sends or hangs up.
  void hold(int fd, std::chrono::milliseconds limit);

  ServerOptions options_;
  std::unique_ptr<TempDir> tempDir_;
  TlsMaterial tls_;
  struct SslContext;
  std::unique_ptr<SslContext> ssl_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  Handler handler_;
  std::function<void(const RecordedRequest&)> replySent_;
  std::map<std::string, std::deque<Reply>> queued_;
  std::vector<RecordedRequest> requests_;
  std::unique_ptr<Acceptor> acceptor_;
};

}  // namespace fake_drive
