// Whole reads and writes on a descriptor: one call may take or give only part of the data,
// or be interrupted by a signal before doing anything. Used where stdio must not stand
// between the tool and the descriptor (a file being stored or read, the fatal stop, the
// status line).
#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

namespace base {

// Writes all of `data` to `fd`, retrying interrupted and partial writes. On failure the
// error is the errno of the write that failed, and an unknown part of `data` may already
// have been written.
std::expected<void, int> WriteAll(int fd, std::string_view data);

// Reads `fd` to its end, retrying interrupted reads. On failure the error is the errno of
// the read that failed, or EFBIG once more than `limit` bytes have come (reading stops
// there, so a file that never ends cannot exhaust the memory of a caller that set one).
std::expected<std::string, int> ReadAll(
    int fd, std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace base
