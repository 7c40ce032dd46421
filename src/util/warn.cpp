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
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  ++warnings;
}

int WarningCount() { return warnings.load(); }

}  // namespace util
