// The fake service's connections: TLS (or plain) byte streams carrying keep-alive
// HTTP/1.1 exchanges; see fake_drive.h.
#include "fake_drive/fake_drive.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "fake_drive/net.h"

namespace fake_drive {

// Held through a unique_ptr member, so the context is freed even when the FakeDrive constructor
// throws after creating it.
struct FakeDrive::SslContext {
  SSL_CTX* context = nullptr;
  ~SslContext() { SSL_CTX_free(context); }
};

namespace {

// One accepted connection, with or without TLS.
class Stream {
 public:
  // A null context means plain HTTP: ssl_ stays null, and Read and Write then use the socket
  // directly. With TLS the handshake runs here and blocks until the client finishes it or fails.
  Stream(int fd, SSL_CTX* context) : fd_(fd) {
    if (context == nullptr) return;
    ssl_ = SSL_new(context);
    SSL_set_fd(ssl_, fd);
    // A client that rejects the certificate ends here; that is a test outcome, not an
    // error of the fake.
    if (SSL_accept(ssl_) != 1) failed_ = true;
  }
  ~Stream() {
    if (ssl_ != nullptr) {
      // Sends close_notify, so the client can tell a finished stream from a cut one. OpenSSL
      // forbids the call after a failed handshake.
      if (!failed_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  bool Ok() const { return !failed_; }

  // Appends what arrives to `buffer`; false at the end of the stream or on an error.
  bool Read(std::string& buffer) {
    char chunk[16384];
    const int got = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk)
                                    : static_cast<int>(recv(fd_, chunk, sizeof chunk, 0));
    // Zero (the peer closed) and negative (an error) are treated alike: serve() drops the
    // connection in both cases.
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  // Keeps writing from where the last call stopped, since send() may accept only part of the data.
  // False means the connection is of no further use, though some bytes may already have gone out.
  bool Write(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const int n =
          ssl_ != nullptr
              ? SSL_write(ssl_, data.data() + sent, static_cast<int>(data.size() - sent))
              : static_cast<int>(send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL));
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

}  // namespace

// The certificate and key are loaded before the port is opened, so the first connection already
// finds a usable context. A failure to load them throws, and no acceptor is started.
FakeDrive::FakeDrive(ServerOptions options) : options_(std::move(options)) {
  // OpenSSL writes with write(2): a client that hangs up must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  if (options_.tls) {
    std::string dir = options_.certDir;
    if (dir.empty()) {
      // Kept in a member rather than a local, so the directory object lives as long as the server
      // does.
      tempDir_ = std::make_unique<TempDir>();
      dir = tempDir_->Path();
    } else {
      std::filesystem::create_directories(dir);
    }
    tls_ = MakeTlsMaterial(dir);
    ssl_ = std::make_unique<SslContext>();
    ssl_->context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ssl_->context, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_file(ssl_->context, tls_.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ssl_->context, tls_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("loading the test certificate failed");
    }
  }
  const int listenFd = ListenLoopback(options_.port, port_);
  acceptor_ = std::make_unique<Acceptor>(listenFd,
                                         [this](int fd, int connection) { serve(fd, connection); });
}

FakeDrive::~FakeDrive() { Stop(); }

// The flag is set under the mutex so that a thread entering pause() either sees it or is already
// waiting for the notification. The lock is released before the acceptor is stopped, because
// connection threads need it in answer(), pause() and hold().
void FakeDrive::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  if (acceptor_) acceptor_->Stop();
}

std::string FakeDrive::BaseUrl() const { return UrlFor("127.0.0.1", ""); }

std::string FakeDrive::UrlFor(const std::string& host, const std::string& path) const {
  return std::string(options_.tls ? "https://" : "http://") + host + ":" + std::to_string(port_) +
         path;
}

void FakeDrive::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeDrive::OnReplySent(std::function<void(const RecordedRequest&)> sent) {
  std::lock_guard lock(mutex_);
  replySent_ = std::move(sent);
}

// Replies for one path are used in the order they were queued, one per request. Other paths are
// unaffected.
void FakeDrive::Enqueue(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  queued_[path].push_back(std::move(reply));
}

std::vector<RecordedRequest> FakeDrive::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int FakeDrive::Connections() const { return acceptor_ ? acceptor_->Accepted() : 0; }

bool FakeDrive::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value, so true means stopping and is inverted. Stop() ends
  // the wait early instead of letting a long delay run out.
  return !stopped_.wait_for(lock, delay, [this] { return stopping_; });
}

void FakeDrive::hold(int fd, std::chrono::milliseconds limit) {
  // Stop() shuts the socket down, which wakes poll(); the slices only cover a stop that
  // lands between the check and the poll.
  constexpr auto kSlice = std::chrono::milliseconds(50);
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // With a limit of 120 ms the polls last about 50, 50 and 20 ms. With a limit of zero the 50 ms
    // slices repeat until something else ends the wait.
    auto wait = kSlice;
    if (limit.count() > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      wait = std::min(wait, left);
    }
    // A client that gives up closes its side (a TLS one sends close_notify first), which
    // shows as readable; no HTTP/1.1 client sends anything else while it awaits a reply.
    pollfd watch{fd, POLLIN | POLLRDHUP, 0};
    const int ready = poll(&watch, 1, static_cast<int>(wait.count()));
    // A signal that interrupts poll() is no reason to give up, so EINTR goes round again;
    // readiness or another error ends the hold.
    if (ready > 0 || (ready < 0 && errno != EINTR)) return;
  }
}

Reply FakeDrive::answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded before a reply is chosen, so Requests() shows the request even if the reply is
    // later dropped or stalled, and a handler finds its own request there.
    requests_.push_back(request);
    auto queue = queued_.find(request.path);
    // A queue that has been used up stays in the map empty, hence the second test; such a path
    // falls through to the handler.
    if (queue != queued_.end() && !queue->second.empty()) {
      Reply reply = std::move(queue->second.front());
      queue->second.pop_front();
      return reply;
    }
    handler = handler_;
  }
  // The handler is a copy and runs without the lock, so it may call Enqueue(), Requests() or
  // SetHandler() without deadlock, and a slow one doesn't hold up other connections.
  if (handler) return handler(request);
  return Reply::Json(R"({"code":"NotFound","message":"no scripted reply"})", 404);
}

// Runs one connection from handshake to close, one exchange per turn of the loop. `buffer`
// outlives the turn, so bytes of a following request that arrived early are kept for the next one.
void FakeDrive::serve(int fd, int connection) {
  Stream stream(fd, ssl_ ? ssl_->context : nullptr);
  if (!stream.Ok()) return;
  std::string buffer;
  for (;;) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!stream.Read(buffer)) return;
    }
    RecordedRequest request;
    request.arrival = std::chrono::steady_clock::now();
    request.connection = connection;
    // The body is measured by Content-Length alone, so a chunked one would be taken for the next
    // request head. After the 400 the position in the stream is unknown, so the connection ends.
    if (!ParseRequestHead(std::string_view(buffer).substr(0, headEnd), request) ||
        request.Header("Transfer-Encoding")) {
      stream.Write(SerializeReply(Reply::Json(R"({"message":"bad request"})", 400), false));
      return;
    }
    const std::size_t length =
        std::strtoull(request.Header("Content-Length").value_or("0").c_str(), nullptr, 10);
    // Drops the head and its four-byte terminator: with headEnd at 100, 104 bytes go and the body
    // starts at 0.
    buffer.erase(0, headEnd + 4);
    while (buffer.size() < length) {
      if (!stream.Read(buffer)) return;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);

    const bool clientCloses = EqualFold(request.Header("Connection").value_or(""), "close");
    const Reply reply = answer(request);
    // The delay comes before the drop, so a reply carrying both keeps the client waiting and then
    // cuts it off. By now answer() has run, so whatever the handler did has taken effect.
    if (reply.delay.count() > 0 && !pause(reply.delay)) return;
    if (reply.drop) return;
    if (reply.delivery == Delivery::kStall) {
      hold(fd, reply.stallFor);
      return;
    }
    const bool keepAlive = !clientCloses && !reply.close;
    const std::string bytes = SerializeReply(reply, keepAlive);
    bool written = true;
    if (reply.delivery == Delivery::kTrickle) {
      // At least one byte, or the loop would never advance. Ten bytes in steps of 4 go out as 4, 4
      // and 2, with two gaps between them.
      const std::size_t step = std::max<std::size_t>(reply.trickleBytes, 1);
      for (std::size_t at = 0; written && at < bytes.size(); at += step) {
        if (at > 0 && !pause(reply.trickleGap)) return;
        written = stream.Write(bytes.substr(at, step));
      }
    } else {
      written = stream.Write(bytes);
    }
    if (written) {
      std::function<void(const RecordedRequest&)> sent;
      {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so the callback may use this object's
        // locking methods.
        sent = replySent_;
      }
      if (sent) sent(request);
    }
    if (!written || !keepAlive) return;
  }
}

}  // namespace fake_drive
