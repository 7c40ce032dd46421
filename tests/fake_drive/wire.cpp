// HTTP/1.1 message handling for the fake service; see wire.h.
#include "fake_drive/wire.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace fake_drive {

namespace {

// Turns request heads into RecordedRequest fields and Reply values into the bytes to send.
// ParseRequestHead splits the request line and headers; SerializeReply compresses the body if
// asked, then writes status line, headers and body, filling in a reason and Content-Length where
// the reply gives none. Header names are compared through EqualFold. GzipPadded stands apart: it
// assembles a gzip stream by hand from separately compressed pieces. No state is kept between
// calls.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view defaultReason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

bool hasHeader(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return EqualFold(h.first, name); });
}

std::string inflateOrDeflate(std::string_view data, bool compress) {
  z_stream stream{};
  // Window bits of 15 give the largest window; adding 16 selects the gzip wrapper instead of
  // zlib's.
  const int init = compress ? deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                                           Z_DEFAULT_STRATEGY)
                            : inflateInit2(&stream, 15 + 16);
  if (init != Z_OK) throw std::runtime_error("zlib init");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[16384];
  int rc = Z_OK;
  // Z_OK means there is more to do, as when the 16 KiB buffer filled up. Z_STREAM_END is the
  // normal end; truncated input stops the loop with Z_BUF_ERROR, which throws below.
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = compress ? deflate(&stream, Z_FINISH) : inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (rc == Z_OK);
  compress ? deflateEnd(&stream) : inflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("zlib stream");
  return out;
}

// Raw deflate blocks for `data`. Unless `last`, they end on a byte boundary, refer to
// nothing before them and are not marked final, so such pieces can be laid end to end.
std::string deflatePiece(std::string_view data, bool last) {
  z_stream stream{};
  // Negative window bits give raw deflate without header or checksum, which GzipPadded writes
  // itself. Z_RLE only looks for repeats of the previous byte, which is quick and enough for long
  // runs of blanks.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_RLE) != Z_OK) {
    throw std::runtime_error("zlib init");
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[65536];
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    // Z_FULL_FLUSH aligns the output to a byte and resets the history; Z_FINISH writes the final
    // block. Z_BUF_ERROR is no failure here: it comes when the previous round filled the buffer
    // exactly and nothing is left.
    if (deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH) == Z_STREAM_ERROR) {
      throw std::runtime_error("zlib stream");
    }
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (stream.avail_out == 0);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string HttpDate(int64_t unix) {
  const std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Day and month names are English whatever the locale: the format fixes them.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  // tm_wday and tm_mon count from 0, Sunday and January, as the tables do; a `unix` of 0 gives
  // "Thu, 01 Jan 1970 00:00:00 GMT".
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal would otherwise read past a shorter `b`. The casts
  // matter: tolower is undefined for negative char values other than EOF.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualFold(key, name)) return value;
  }
  return std::nullopt;
}

Reply Reply::Json(std::string body, int status) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", "application/json");
  reply.body = std::move(body);
  return reply;
}

Reply Reply::Redirect(int status, std::string location) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// Headers are appended, so `request` should come in without any; after a false return it may be
// partly filled.
bool ParseRequestHead(std::string_view head, RecordedRequest& request) {
  auto lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto lastSpace = requestLine.rfind(' ');
  // Two separate spaces are needed: "GET /files?page=2 HTTP/1.1" splits at 3 and 17 into method,
  // target and version, and the path becomes "/files".
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return false;
  request.method = requestLine.substr(0, firstSpace);
  request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  request.version = requestLine.substr(lastSpace + 1);
  request.path = request.target.substr(0, request.target.find('?'));
  while (lineEnd != std::string_view::npos) {
    const auto start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    // On the last line lineEnd is npos and the count is huge; substr cuts it to what is left.
    const std::string_view line = head.substr(start, lineEnd - start);
    if (line.empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim(line.substr(colon + 1))));
  }
  return true;
}

std::string SerializeReply(const Reply& reply, bool keepAlive) {
  const std::string body = reply.gzip ? Gzip(reply.body) : reply.body;
  std::string out = reply.interimContinue ? "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n" : "";
  out += "HTTP/1.1 " + std::to_string(reply.status) + " ";
  out += reply.reason.empty() ? defaultReason(reply.status) : reply.reason;
  out += "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  if (reply.gzip) out += "Content-Encoding: gzip\r\n";
  // These statuses have no body in HTTP: one set in the reply is dropped, since a client would
  // take it for the start of the next reply.
  const bool bodyless = reply.status == 204 || reply.status == 304 || reply.status < 200;
  // A Content-Length set in the reply is kept even if it differs from the body's size.
  if (!bodyless && !hasHeader(reply.headers, "Content-Length")) {
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  if (!keepAlive) out += "Connection: close\r\n";
  out += "\r\n";
  if (!bodyless) out += body;
  return out;
}

std::string Gzip(std::string_view data) { return inflateOrDeflate(data, true); }

std::string GzipPadded(std::string_view text, std::size_t before, std::size_t after) {
  // The blanks go in as one compressed piece of 1 MiB, laid down again and again; only
  // the checksum has to be worked out for the whole.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  const std::string blanks(kChunk, ' ');
  const std::string blankPiece = deflatePiece(blanks, false);
  const uLong blankCrc = crc32(0, reinterpret_cast<const Bytef*>(blanks.data()), kChunk);

  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);  // gzip, deflate, no name, Unix
  uLong crc = crc32(0, nullptr, 0);
  auto add = [&](std::string_view data) {
    out += deflatePiece(data, false);
    // crc32_combine joins two checksums knowing only the second part's length, so earlier data is
    // not read again.
    crc = crc32_combine(
        crc, crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())),
        static_cast<z_off_t>(data.size()));
  };
  auto pad = [&](std::size_t count) {
    // For 2.5 MiB the ready piece is appended twice and the remaining 512 KiB goes through add.
    for (; count >= kChunk; count -= kChunk) {
      out += blankPiece;
      crc = crc32_combine(crc, blankCrc, static_cast<z_off_t>(kChunk));
    }
    if (count > 0) add(std::string_view(blanks).substr(0, count));
  };
  pad(before);
  add(text);
  pad(after);
  // The pieces so far are not marked final; this empty one ends the deflate stream.
  out += deflatePiece({}, true);
  const std::size_t total = before + text.size() + after;
  // The gzip trailer is the checksum, then the uncompressed size, each as 4 bytes, lowest first:
  // 0x01020304 goes out as 04 03 02 01. From 4 GiB up only the size's low 32 bits are kept, as the
  // format defines.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((total >> (8 * i)) & 0xff);
  return out;
}

}  // namespace fake_drive
