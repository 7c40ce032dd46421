#include "base/uuid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace base {
namespace {

bool fromGetrandom(std::array<uint8_t, 16>& bytes) {
  ssize_t n = 0;
  do {
    n = ::getrandom(bytes.data(), bytes.size(), 0);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(bytes.size());
}

bool fromUrandom(std::array<uint8_t, 16>& bytes) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  (void)::close(fd);  // read-only: nothing can be lost
  return got == bytes.size();
}

}  // namespace

std::string UuidFromBytes(std::array<uint8_t, 16> bytes) {
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

std::string NewUuid() {
  std::array<uint8_t, 16> bytes{};
  if (!fromGetrandom(bytes) && !fromUrandom(bytes)) {
    const auto now =
        static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const auto pid = static_cast<uint64_t>(::getpid());
    std::memcpy(bytes.data(), &now, sizeof now);
    std::memcpy(bytes.data() + sizeof now, &pid, sizeof pid);
  }
  return UuidFromBytes(bytes);
}

}  // namespace base
