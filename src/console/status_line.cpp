#include "console/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/write_all.h"

namespace console {
namespace {

// "\r" goes back to the start of the line, "ESC [ K" erases from the cursor to its end.
constexpr std::string_view kErase = "\r\x1b[K";

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence. A character
// never takes more columns than it has bytes in the texts shown here, so that is enough.
std::string_view cut(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Whether a status line is on the screen of the process-wide instance. A signal handler
// reads it, hence its type.
volatile std::sig_atomic_t shown = 0;
StatusLine process(STDERR_FILENO, false);

// A run interrupted from the keyboard or stopped by a signal still leaves the terminal
// clear; then the signal does what it would have done.
void eraseAndDie(int signal) {
  if (shown) (void)!::write(STDERR_FILENO, kErase.data(), kErase.size());
  (void)std::signal(signal, SIG_DFL);
  (void)std::raise(signal);
}

}  // namespace

StatusLine::StatusLine(int fd, bool enabled, int columns) noexcept
    : fd_(fd), enabled_(enabled), columns_(columns) {}

void StatusLine::Show(std::string_view text) {
  if (!enabled_) return;
  int columns = columns_;
  if (columns <= 0) {
    winsize size{};
    columns = ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  }
  std::string line = "\r";
  line += cut(text, static_cast<size_t>(columns > 1 ? columns - 1 : 1));
  line += "\x1b[K";
  shown_ = true;
  if (this == &process) shown = 1;
  // A status line that cannot be written is not worth a message: the failure is dropped.
  (void)base::WriteAll(fd_, line);
}

void StatusLine::Clear() {
  if (!shown_) return;
  shown_ = false;
  if (this == &process) shown = 0;
  (void)base::WriteAll(fd_, kErase);
}

void EnableStatusLineOnTerminal() {
  const char* term = std::getenv("TERM");
  const bool terminal = ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 &&
                        term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  process = StatusLine(STDERR_FILENO, terminal);
  if (!terminal) return;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal that was ignored when the run started (nohup) stays ignored.
    if (std::signal(signal, eraseAndDie) == SIG_IGN) (void)std::signal(signal, SIG_IGN);
  }
}

bool StatusLineEnabled() { return process.Enabled(); }

void ShowStatus(std::string_view text) { process.Show(text); }

void ClearStatus() { process.Clear(); }

std::string ClockDuration(long long seconds) {
  if (seconds < 0) seconds = 0;
  char text[48];
  if (seconds >= 3600) {
    (void)std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                        seconds % 60);
  } else {
    (void)std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  return text;
}

}  // namespace console
