// Writing a whole buffer to a descriptor: one write call may take only part of it, or be
// interrupted by a signal before taking any. Used where stdio must not stand between the
// tool and the descriptor (a file being stored, the fatal stop, the status line).
#pragma once

#include <expected>
#include <string_view>

namespace base {

// Writes all of `data` to `fd`, retrying interrupted and partial writes. On failure the
// error is the errno of the write that failed, and an unknown part of `data` may already
// have been written.
std::expected<void, int> WriteAll(int fd, std::string_view data);

}  // namespace base
