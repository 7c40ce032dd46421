// The transient status line: one line on standard error that tells a person watching a
// terminal what a long run is doing, redrawn in place and erased before any other line is
// written and at the end, so the terminal shows only the ordinary output once the run is
// over. It is shown only when standard output and standard error are both terminals (a
// run whose output is captured by a pipe or a file is being recorded, not watched) and
// TERM names a terminal type other
// than "dumb" (unset or empty: not known to understand the erase sequence);
// anywhere else (cron, systemd, a pipe, a file) not one byte of it is written.
// It does not format the status itself, and it never holds a token.
#pragma once

#include <string>
#include <string_view>

namespace console {

// One status line on a descriptor. Not thread-safe: the run writes from one thread.
class StatusLine {
 public:
  // `enabled` false: every call does nothing. `columns` 0: ask the terminal for its width
  // at every redraw (80 when it does not say).
  StatusLine(int fd, bool enabled, int columns = 0) noexcept;

  // Replaces the line with `text`, cut to one column less than the width so the terminal
  // never wraps it. `text` must hold no control characters (quote what the user wrote).
  void Show(std::string_view text);
  // Erases the line if one is shown; otherwise writes nothing.
  void Clear();

  bool Enabled() const { return enabled_; }

 private:
  int fd_;
  bool enabled_;
  int columns_;
  bool shown_ = false;
};

// Decides once, from standard output, standard error and TERM, whether the process shows
// a status line. Call it early in main; until then ShowStatus and ClearStatus do nothing.
void EnableStatusLineOnTerminal();
// Whether the process shows a status line: a person is watching the terminal, so the
// outputs meant only for them (the run's summary) are written too.
bool StatusLineEnabled();

// The process-wide status line on standard error.
void ShowStatus(std::string_view text);
// Every other writer to standard output or standard error calls this first. It only
// writes to a descriptor, so the fatal stop may call it too.
void ClearStatus();

// "M:SS" or "H:MM:SS" for a count of seconds (never negative).
std::string ClockDuration(long long seconds);

}  // namespace console
