// An in-memory transport for unit tests of everything above the wire: it records each
// request and answers from a script, so client logic can be checked without sockets.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/http.h"

namespace http {

class MemoryTransport : public Transport {
 public:
  using Handler = std::function<base::Result<Response>(const Request&)>;

  // Queues a reply; replies are handed out in order, one per request.
  void Reply(int status, std::string statusText, std::string body,
             std::vector<Header> headers = {}) {
    std::lock_guard lock(mu_);
    script_.push_back(
        [r = Response{status, std::move(statusText), std::move(headers), std::move(body)}](
            const Request&) -> base::Result<Response> { return r; });
  }
  void ReplyOk(std::string body) { Reply(200, "200 OK", std::move(body)); }
  void Fail(std::string cause) {
    std::lock_guard lock(mu_);
    script_.push_back(
        [cause](const Request&) -> base::Result<Response> { return base::Fail(cause); });
  }
  void Handle(Handler handler) {
    std::lock_guard lock(mu_);
    script_.push_back(std::move(handler));
  }

  base::Result<Response> RoundTrip(const Request& request) override {
    Handler next;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
      if (script_.empty()) return base::Fail("memory transport: no reply scripted");
      next = std::move(script_.front());
      script_.pop_front();
    }
    return next(request);
  }

  std::vector<Request> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  std::mutex mu_;
  std::deque<Handler> script_;
  std::vector<Request> requests_;
};

}  // namespace http
