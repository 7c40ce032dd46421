/*
 * Builds the whole warning first, so PrintErrorLine receives it in one call.
 */
#include "console/warn.h"

#include <cstdio>
#include <string>

#include "console/output.h"

namespace console {

void Warn(std::string_view text) {
  std::string line = "warning: ";
  line.append(text);
  PrintErrorLine(line);
}

}  // namespace console
