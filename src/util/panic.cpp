#include "util/panic.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// "binary(_ZN3sdk11AliyunDrive4InitEv+0xabc) [0x...]" with the function's C++ name in
// place of its mangled one, where there is one.
std::string readableFrame(const char* symbol) {
  std::string frame(symbol);
  const size_t open = frame.find('(');
  const size_t plus = frame.find('+', open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return frame;
  const std::string mangled = frame.substr(open + 1, plus - open - 1);
  int status = 0;
  char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status == 0 && name != nullptr) frame.replace(open + 1, mangled.size(), name);
  std::free(name);
  return frame;
}

}  // namespace

void Panic(const Error& error) {
  writeAll(STDERR_FILENO, "panic: " + error.Text() + "\n\n");
  writeAll(STDERR_FILENO, "stack:\n");
  void* frames[64];
  int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  if (symbols == nullptr) {
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  } else {
    for (int i = 0; i < count; ++i)
      writeAll(STDERR_FILENO, "\t" + readableFrame(symbols[i]) + "\n");
  }
  ::_exit(2);
}

// Unbuffered only so lines reach a pipe as they are printed; if the C library refuses,
// buffered output is still correct output.
void UnbufferedStdout() { (void)std::setvbuf(stdout, nullptr, _IONBF, 0); }

void PrintLine(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  // A line that cannot be written (a closed or full standard output) does not end the
  // run: the deletions it reports go on as they would unseen.
  (void)std::fwrite(whole.data(), 1, whole.size(), stdout);
}

}  // namespace util
