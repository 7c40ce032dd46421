// A throw-away certificate authority and a server certificate signed by it, made when a
// test starts, so that the client is tested against real TLS with verification on.
#pragma once

#include <string>
#include <vector>

namespace fake_drive {

struct TlsMaterial {
  std::string caFile;    // PEM, the certificate to trust
  std::string certFile;  // PEM, the server certificate
  std::string keyFile;   // PEM, its private key
};

// The names the server certificate holds: localhost and its loopback addresses, a
// sub-domain of localhost (for redirect tests) and made-up names reached through a proxy.
const std::vector<std::string>& ServerNames();

// A fresh directory under the system's temporary directory, removed with its contents
// when the value goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Writes "ca.pem", "server.pem" and "server-key.pem" into `dir` (which must exist),
// replacing any there. Throws std::runtime_error on failure.
TlsMaterial MakeTlsMaterial(const std::string& dir);

}  // namespace fake_drive
