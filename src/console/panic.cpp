#include "console/panic.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "base/exit_status.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "console/status_line.h"

namespace console {
namespace {

// Straight to the descriptor: the stop must not depend on the state of stdio. A failed
// write is dropped, as there is nowhere left to report it; the exit status still tells.
void writeToStderr(std::string_view text) { (void)base::WriteAll(STDERR_FILENO, text); }

char32_t decode(std::string_view sequence) {
  const auto byte = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(sequence[i]));
  };
  switch (sequence.size()) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

// A detail's text on one line of the terminal: whatever would not print plainly (a line
// break, a control, a byte that is not UTF-8) becomes "?", and the text ends at a whole
// character within kLargestDetail bytes.
std::string printableDetail(std::string_view text) {
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    const size_t length = base::Utf8SequenceLength(text, i);
    const std::string_view sequence = text.substr(i, length == 0 ? 1 : length);
    const bool plain = length != 0 && base::IsPrintable(decode(sequence));
    if (shown.size() + (plain ? sequence.size() : 1) > kLargestDetail) break;
    if (plain) {
      shown += sequence;
    } else {
      shown += '?';
    }
    i += sequence.size();
  }
  return shown;
}

}  // namespace

std::string FatalDump(const base::Error& error, const RunState& state) {
  std::string dump = "stage: " + state.stage + "\nrequests: " + std::to_string(state.requests) +
                     " sent\ntoken: " +
                     (state.tokenStored ? "a rotated refresh token was stored\n"
                                        : "no rotated refresh token was stored\n");
  for (const auto& detail : error.details) {
    if (!detail.text.empty()) dump += detail.label + ": " + printableDetail(detail.text) + "\n";
  }
  return dump;
}

std::string FatalStopText(const base::Error& error, const RunState& state) {
  return "panic: " + error.text + "\n\n" + FatalDump(error, state);
}

void Panic(const base::Error& error, const RunState& state) {
  ClearStatus();
  writeToStderr(FatalStopText(error, state));
  ::_exit(base::kExitFatal);
}

}  // namespace console
