#include "console/output.h"

#include <cstdio>
#include <string>

#include "console/status_line.h"

namespace console {

// Unbuffered only so lines reach a pipe as they are printed; if the C library refuses,
// buffered output is still correct output.
void UnbufferedStdout() { (void)std::setvbuf(stdout, nullptr, _IONBF, 0); }

void PrintLine(std::string_view line) {
  ClearStatus();
  std::string whole(line);
  whole += '\n';
  // A line that cannot be written (a closed or full standard output) does not end the
  // run: the deletions it reports go on as they would unseen.
  (void)std::fwrite(whole.data(), 1, whole.size(), stdout);
}

void PrintErrorLine(std::string_view line) {
  ClearStatus();
  std::string whole(line);
  whole += '\n';
  // If standard error cannot take the line there is nowhere left to report that.
  (void)std::fwrite(whole.data(), 1, whole.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace console
