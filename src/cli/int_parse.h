// Reads the integer values of command-line options: an optional sign, then decimal digits
// or a base prefix (0b, 0o, 0x, or a lone leading 0 for octal), with single underscores
// allowed between digits and right after a prefix. It only converts text; naming the
// option and printing messages is the parser's job.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace cli {

enum class IntError {
  kSyntax,  // not a number of the accepted form
  kRange,   // a well-formed number that does not fit in 64 signed bits
};

// The message word the option parser prints for `error`.
std::string_view IntErrorText(IntError error);

std::expected<int64_t, IntError> ParseInt64(std::string_view text);

}  // namespace cli
