#include "console/panic.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "base/exit_status.h"
#include "base/write_all.h"
#include "console/status_line.h"

namespace console {
namespace {

// Straight to the descriptor: the stop must not depend on the state of stdio. A failed
// write is dropped, as there is nowhere left to report it; the exit status still tells.
void writeToStderr(std::string_view text) { (void)base::WriteAll(STDERR_FILENO, text); }

}  // namespace

std::string FatalDump(const RunState& state) {
  return "stage: " + state.stage + "\nrequests: " + std::to_string(state.requests) +
         " sent\ntoken: " +
         (state.tokenStored ? "a rotated refresh token was stored\n"
                            : "no rotated refresh token was stored\n");
}

std::string FatalStopText(const base::Error& error, const RunState& state) {
  return "panic: " + error.text + "\n\n" + FatalDump(state);
}

void Panic(const base::Error& error, const RunState& state) {
  ClearStatus();
  writeToStderr(FatalStopText(error, state));
  ::_exit(base::kExitFatal);
}

}  // namespace console
