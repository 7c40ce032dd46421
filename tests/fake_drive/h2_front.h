// Debian's nghttpx as an HTTP/2 TLS front for a plain-HTTP fake service, since the fake
// itself speaks HTTP/1.1 only. The front offers h2 and http/1.1 and forwards over
// HTTP/1.1.
#pragma once

#include <sys/types.h>

#include <string>

#include "fake_drive/tls_material.h"

namespace fake_drive {

class Http2Front {
 public:
  static constexpr const char* kProgram = "/usr/sbin/nghttpx";
  static bool Installed();

  // Starts nghttpx with `tls` for the front and `backendPort` behind it; waits until it
  // accepts connections. Throws std::runtime_error if it does not come up.
  Http2Front(const TlsMaterial& tls, int backendPort);
  ~Http2Front();
  Http2Front(const Http2Front&) = delete;
  Http2Front& operator=(const Http2Front&) = delete;

  int Port() const { return port_; }
  std::string UrlFor(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace fake_drive
