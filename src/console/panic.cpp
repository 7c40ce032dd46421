#include "console/panic.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/write_all.h"
#include "console/status_line.h"

namespace console {
namespace {

// Straight to the descriptor: the stop must not depend on the state of stdio. A failed
// write is dropped, as there is nowhere left to report it; the exit status still tells.
void writeToStderr(std::string_view text) { (void)base::WriteAll(STDERR_FILENO, text); }

// "binary(_ZN5drive11DriveClient6SignInEv+0xabc) [0x...]" with the function's C++ name in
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

std::string FatalDump(const RunState& state) {
  return "stage: " + state.stage + "\nrequests: " + std::to_string(state.requests) +
         " sent\ntoken: " +
         (state.tokenStored ? "a rotated refresh token was stored\n"
                            : "no rotated refresh token was stored\n");
}

void Panic(const base::Error& error, const RunState& state) {
  ClearStatus();
  writeToStderr("panic: " + error.text + "\n\n" + FatalDump(state));
  ::_exit(2);
}

void Panic(const base::Error& error) {
  ClearStatus();
  writeToStderr("panic: " + error.text + "\n\n");
  writeToStderr("stack:\n");
  void* frames[64];
  int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  if (symbols == nullptr) {
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  } else {
    for (int i = 0; i < count; ++i) writeToStderr("\t" + readableFrame(symbols[i]) + "\n");
  }
  ::_exit(2);
}

}  // namespace console
