#include "util/panic.h"

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace util {
namespace {

// Straight to the descriptor: the stop must not depend on the state of stdio.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to; the exit status still tells
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void Panic(const Error& error) {
  writeAll(STDERR_FILENO, "panic: " + error.Text() + "\n\n");
  writeAll(STDERR_FILENO, "stack:\n");
  void* frames[64];
  int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  ::_exit(2);
}

void UnbufferedStdout() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

void PrintLine(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stdout);
}

}  // namespace util
