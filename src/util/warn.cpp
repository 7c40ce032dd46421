#include "util/warn.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace util {
namespace {
std::atomic<int> warnings{0};
}

void Warn(std::string_view text) {
  std::string line = "warning: ";
  line.append(text);
  line.push_back('\n');
  // If standard error cannot take a warning there is nowhere left to report that.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
  ++warnings;
}

int WarningCount() { return warnings.load(); }

}  // namespace util
