/*
 * Writes each line to its stream in a single call, after clearing the status line so that the two
 * do not mix.
 */
#include "util/output.h"

#include <cstdio>
#include <string>

#include "util/status_line.h"

namespace util {

void UnbufferedStdout() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

void PrintLine(std::string_view line) {
  ClearStatus();
  std::string whole(line);
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stdout);
}

void PrintErrorLine(std::string_view line) {
  ClearStatus();
  std::string whole(line);
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

}  // namespace util
