// The HTTP/1.1 messages of the fake service: what it records of a request and how a
// scripted reply is written. Enough HTTP for the tool and nghttpx, no more: bodies come
// with Content-Length, never chunked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_drive {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::chrono::steady_clock::time_point arrival;  // when its head was complete
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // without the query
  std::string version;
  HeaderList headers;  // in order, names as sent
  std::string body;    // raw bytes
  int connection = 0;  // serial number of the connection it came on, from 1

  // First header of that name, compared without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
};

// How a reply reaches the client: whole, or the way a failing network delivers it.
enum class Delivery {
  kWhole,
  // Nothing is sent; the connection is held until `stallFor` passes (zero: no limit), the
  // server stops, or the client sends anything or hangs up. Then it is closed unanswered.
  kStall,
  // The reply goes out `trickleBytes` at a time, `trickleGap` apart, so a client that
  // bounds whole requests times out while one that only bounds silence does not.
  kTrickle,
};

struct Reply {
  int status = 200;
  // The reason phrase as it goes on the wire; empty: a standard one.
  std::string reason;
  HeaderList headers;
  std::string body;
  bool gzip = false;
  // Precede the reply with "100 Continue" and a header of its own ("X-Interim: 1").
  bool interimContinue = false;  // send the body gzip-compressed, with "Content-Encoding: gzip"
  std::chrono::milliseconds delay{0};  // wait this long before answering
  bool drop = false;                   // close the connection without any answer
  bool close = false;                  // answer, then close the connection
  Delivery delivery = Delivery::kWhole;
  std::chrono::milliseconds stallFor{0};
  std::size_t trickleBytes = 1;
  std::chrono::milliseconds trickleGap{100};

  static Reply Json(std::string body, int status = 200);
  static Reply Redirect(int status, std::string location);
};

// Parses a request head (up to, not including, the blank line). False if malformed.
bool ParseRequestHead(std::string_view head, RecordedRequest& request);

// The whole reply as bytes: status line, headers (with Content-Length), body.
std::string SerializeReply(const Reply& reply, bool keepAlive);

std::string Gzip(std::string_view data);
std::string Gunzip(std::string_view data);
// The gzip form of `text` with `before` blanks ahead of it and `after` blanks behind it,
// compressed piece by piece: a reply gigabytes long once decompressed, made without
// holding it. Send it with "Content-Encoding: gzip".
std::string GzipPadded(std::string_view text, std::size_t before, std::size_t after);

// `unix` as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), as Date and Retry-After carry it.
std::string HttpDate(int64_t unix);

bool EqualFold(std::string_view a, std::string_view b);

}  // namespace fake_drive
