#include "console/warn.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "console/output.h"

namespace console {
namespace {
std::atomic<int> warnings{0};
}

void Warn(std::string_view text) {
  std::string line = "warning: ";
  line.append(text);
  PrintErrorLine(line);
  ++warnings;
}

int WarningCount() { return warnings.load(); }

}  // namespace console
